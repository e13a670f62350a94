// record_source.h: the reading calls the pager needs from a filter session. An interface, so
// the page-position logic can be driven by a scripted source in tests as well as by the filter.
#pragma once

#include "core/session.h"

namespace fcdb::show {

class RecordSource {
public:
    virtual ~RecordSource() = default;
    // Where the first record is read from (captured right after the open).
    virtual Position start() = 0;
    // The next record in file order (VwStreamRead); false at the end of the data.
    virtual bool next(RawRecord &out) = 0;
    // Where the record next() would deliver starts (VwStreamTell, VwGetData).
    virtual Position tell() = 0;
    // next() continues from pos (VwSetData, VwStreamSeek).
    virtual void seek(const Position &pos) = 0;
    // The single record starting at offset (VwStreamReadRecord); next() must be preceded by a
    // seek() afterwards. false when nothing can be read there.
    virtual bool readRecordAt(int32_t offset, RawRecord &out) = 0;
};

// The real thing: a session opened on a file.
class SessionSource : public RecordSource {
public:
    explicit SessionSource(FilterSession &session) : session_(session) {}
    Position start() override { return session_.start(); }
    bool next(RawRecord &out) override { return session_.next(out); }
    Position tell() override { return session_.tell(); }
    void seek(const Position &pos) override { session_.seek(pos); }
    bool readRecordAt(int32_t offset, RawRecord &out) override { return session_.readRecordAt(offset, out); }

private:
    FilterSession &session_;
};

} // namespace fcdb::show
