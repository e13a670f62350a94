// record_source.h: the reading calls the pager needs from a filter session. An interface, so
// the page-position logic can be driven by a scripted source in tests as well as by the filter.
#pragma once

#include "host/columns.h"
#include "host/session.h"

namespace fcdb {

class RecordSource {
public:
    virtual ~RecordSource() = default;
    // Where the first record is read from (captured right after the open).
    virtual Position start() = 0;
    // The next record in file order (VwStreamRead); false at the end of the data.
    virtual bool next(RawRecord &out) = 0;
    // True once next() has nothing more to deliver, possibly right after the last record: tell()
    // is then no further record's start (an old-variant file's last record reports its own).
    virtual bool atEnd() const = 0;
    // Where the record next() would deliver starts (VwStreamTell, VwGetData).
    virtual Position tell() = 0;
    // next() continues from pos (VwSetData, VwStreamSeek). false when pos lies at or beyond the
    // end of the input, where no record can start (the position after a new-variant file's
    // last record).
    virtual bool seek(const Position &pos) = 0;
    // The single record starting at offset (VwStreamReadRecord); next() must be preceded by a
    // seek() afterwards. false when nothing can be read there.
    virtual bool readRecordAt(int32_t offset, RawRecord &out) = 0;
};

// The real thing: a session opened on a file. Given a choice of columns (chooseColumns), its
// records carry only the fields the choice keeps; the choice must outlive the source.
class SessionSource : public RecordSource {
public:
    explicit SessionSource(FilterSession &session, const ColumnChoice *choice = nullptr)
        : session_(session), choice_(choice) {}
    Position start() override { return session_.start(); }
    bool next(RawRecord &out) override { return chosen(session_.next(out), out); }
    bool atEnd() const override { return session_.atEnd(); }
    Position tell() override { return session_.tell(); }
    bool seek(const Position &pos) override {
        if (pos.offset() < 0 || static_cast<uint64_t>(pos.offset()) >= session_.file().size()) return false;
        session_.seek(pos);
        return true;
    }
    bool readRecordAt(int32_t offset, RawRecord &out) override {
        return chosen(session_.readRecordAt(offset, out), out);
    }

private:
    bool chosen(bool got, RawRecord &out) const {
        if (got && choice_) keepChosen(out, *choice_);
        return got;
    }

    FilterSession &session_;
    const ColumnChoice *choice_;
};

} // namespace fcdb
