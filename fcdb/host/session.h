// session.h: one database file driven through the filter, from VwAllocProc to VwFreeProc.
// The session owns the ProcBlock, the StreamHandle and the input object of its file, installs
// its SO routines and hands out the records one at a time. Several sessions may run on
// different threads at once (one library, one ProcBlock each); one session is used by one
// thread at a time.
#pragma once

#include "core/error.h"
#include "core/line_breaks.h"
#include "core/open_failure.h"
#include "core/problem.h"
#include "core/record_text.h"
#include "fcfilter.h"
#include "host/plugin.h"
#include "input/input.h"
#include "inspect/header.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace fcdb {

class RecordValues;

// A field as the filter describes it. name holds the file's bytes (not yet converted).
struct FieldDef {
    std::string name;
    int width = 0;
};

// One record: the bytes of each field's text, in field order, one entry per FieldDef.
using RawRecord = std::vector<std::string>;

// A saved reading position (the filter's SaveData): where the next record is read from and
// how many records had been delivered before it.
struct Position {
    SaveData data{};
    int32_t offset() const { return data.savedPos; }
    int recordIndex() const { return data.recordIndex; }
};

// Sees every call the filter makes to the host and every call the host makes to the filter,
// in order (fcdb trace). All methods have empty defaults.
class SessionObserver : public InputObserver {
public:
    void onSeek(int32_t, int32_t, int32_t) override {}
    void onRead(int64_t, uint32_t, uint32_t, int32_t) override {}
    // The host calling into the filter: before the call (routine name as exported, its
    // arguments in words) and after it (the result in words, empty for routines without one).
    virtual void onHostCall(const char * /*routine*/, const std::string & /*args*/) {}
    virtual void onHostReturn(const char * /*routine*/, const std::string & /*result*/) {}
    virtual void onBreak(int32_t /*kind*/, int32_t /*position*/, int16_t /*answer*/) {}
    virtual void onText(int /*soId*/, const char * /*text*/, int32_t /*length*/, int32_t /*more*/) {}
    virtual void onFieldDef(const FieldDefRecord & /*record*/) {}
    virtual void onMark(int /*soId*/) {}                               // SO 13 and 17
    virtual void onSectionKind(int32_t, int32_t, int32_t) {}           // SO 18
    virtual void onSectionDates(int32_t, int32_t, int32_t, int32_t) {} // SO 99
};

// The filter would not open the file. This error says only that; what is wrong with the file is
// for the open service to tell (openSession in open/open.h, which openDatabase calls).
class OpenRefused : public FileError {
public:
    OpenRefused(const std::string &path, OpenFailure failure);
    OpenFailure failure() const { return failure_; }

private:
    OpenFailure failure_;
};

class FilterSession {
public:
    // Allocates the ProcBlock and StreamHandle, installs the SO routines and the user values.
    // Nothing is read yet. Throws FileError when the filter cannot allocate.
    FilterSession(std::shared_ptr<const FilterLibrary> filter, std::shared_ptr<const FileBytes> file,
                  SessionObserver *observer = nullptr);
    ~FilterSession(); // VwLocalDown, VwFreeProc
    FilterSession(const FilterSession &) = delete;
    FilterSession &operator=(const FilterSession &) = delete;

    // VwStreamOpen then VwStreamSection. Throws OpenRefused when the filter will not open the
    // file (openSession words what is wrong with it), FileError when it cannot allocate.
    void open();
    bool opened() const { return opened_; }

    const std::vector<FieldDef> &fields() const { return fields_; }
    const HeaderFacts &header() const { return header_; }
    const FileBytes &file() const { return *file_; }
    // The same bytes, for another session on the file (standard input cannot be read twice).
    std::shared_ptr<const FileBytes> sharedFile() const { return file_; }
    std::shared_ptr<const FileBytes> fileBytes() const { return file_; }

    // The next record, read with VwStreamRead and its break answered 1. Returns false at the
    // end of the data: a kind-2 break, or after a record whose kind-5 break reported the
    // position it was read from (the filter would deliver that record again).
    bool next(RawRecord &out);
    // The same, as one buffer (what exports use: no string per field).
    bool next(RecordText &out);

    // Records delivered by next() since open (or since the last seek, counted from the
    // position's record index).
    int delivered() const { return delivered_; }
    // True once next() has nothing more to deliver (it may have just delivered the last record).
    // tell() is then no new record's position: in an old-variant file it is the last record's own.
    bool atEnd() const { return ended_; }
    // True when the end came from a position that did not move.
    bool stoppedOnRepeat() const { return stoppedOnRepeat_; }
    // Set once next() returned false and the number delivered differs from the header's
    // record count: "header says N records, M delivered".
    std::optional<Problem> countMismatch() const;

    // What fcdb's checks word the file's warnings from (sessionWarnings in checks/session_checks.h):
    // limitRecords()'s warning; how many field texts the first record delivered carried (-1
    // before one); whether the header's count ended the data before the chain did.
    const std::optional<Problem> &leadingWarning() const { return leadingWarning_; }
    int firstRecordTexts() const { return firstRecordTexts_; }
    bool chainGoesOn() const { return chainGoesOn_; }

    // Whole values: next() and readRecordAt() deliver every character of every value, read
    // again from the file's bytes where the filter's text reaches its limit (Join), or every
    // value with its line breaks and control characters kept (Keep). Off by default: the
    // values are the filter's display text (fcdb show and trace show that).
    void setWholeValues(LineBreaks breaks);

    // Old variant: when the header counts fewer records than the record chain holds, next()
    // reads on along the chain after the header's count (VwSetData with the next record's
    // position and a record index the count allows, then VwStreamRead) until a position
    // repeats. Off by default: the header's count ends the data, as the filter has it.
    void setAllRecords(bool on) { allRecords_ = on; }

    // A session over a repaired image (fcdb/recover/): next() delivers at most `rows` records,
    // the number the image holds for real (an image of an empty database holds a stand-in
    // record that only gives the fields), and countMismatch() compares with that number.
    // `warning`, when given, comes first in the file's warnings.
    void limitRecords(int rows, std::optional<Problem> warning = std::nullopt) {
        recordLimit_ = rows;
        leadingWarning_ = std::move(warning);
    }
    int recordLimit() const { return recordLimit_; } // -1: none

    // A session over a repaired image that stands for the database file `input` (an empty
    // database read through a stand-in record): what is told of the file, its size and its
    // header's claims, is the input's, not the image's. Without it, the session's own file.
    void standFor(const FileBytes &input) {
        inputHeader_ = readHeader(input.bytes());
        inputSize_ = input.size();
    }
    const HeaderFacts &inputHeader() const { return inputHeader_ ? *inputHeader_ : header_; }
    std::size_t inputSize() const { return inputHeader_ ? inputSize_ : file_->size(); }

    // Position of the first record (captured right after the open).
    Position start() const { return start_; }
    // VwStreamTell + VwGetData: the position of the record next() would deliver.
    Position tell();
    // VwSetData + VwStreamSeek: next() continues from pos. Throws FileError when the filter
    // cannot seek there.
    void seek(const Position &pos);
    // Back to the first record, as if none had been read: what the warnings count while reading
    // starts again too.
    void rewind();
    // VwStreamReadRecord: the record starting at byte offset. Returns false (out unchanged)
    // when the offset lies outside the file. Leaves next() where the filter leaves it
    // (it would deliver this same record again), so call seek() before next().
    bool readRecordAt(int32_t offset, RawRecord &out);
    bool readRecordAt(int32_t offset, RecordText &out);

private:
    struct Callbacks;
    void beginCall(const char *routine, std::string_view args);
    void endCall(const char *routine, std::string_view result);
    void installRoutines();
    // Throws the FileError for failure, or for OpenFailure::Runaway once the input was cut off.
    [[noreturn]] void failOpen(OpenFailure failure);
    // current_ as read from offset, its values made whole; texts: how many the filter delivered.
    void completeValues(int32_t offset, std::size_t texts);

    std::shared_ptr<const FilterLibrary> filter_;
    std::shared_ptr<const FileBytes> file_;
    SessionObserver *observer_;
    HostInput input_;
    HeaderFacts header_;
    ProcBlock *proc_ = nullptr;
    StreamHandle *stream_ = nullptr;
    bool opened_ = false;

    std::vector<FieldDef> fields_;
    RecordText current_; // record being assembled by SO 10/11
    RecordText spare_;   // for the RawRecord forms, so that buffers are reused
    bool collectingFields_ = false;
    int32_t lastBreakKind_ = 0;
    int32_t lastBreakPos_ = 0;

    Position start_;
    int32_t readFrom_ = 0; // offset of the record the next VwStreamRead delivers
    int delivered_ = 0;
    bool ended_ = false;
    bool stoppedOnRepeat_ = false;

    // What the file's warnings are worded from.
    bool allRecords_ = false;
    int recordLimit_ = -1;                    // limitRecords(); -1: none
    std::optional<Problem> leadingWarning_;   // limitRecords()
    std::optional<HeaderFacts> inputHeader_;  // standFor()
    std::size_t inputSize_ = 0;               // standFor()
    int firstRecordTexts_ = -1;               // field texts the first record delivered by next() carried
    bool chainGoesOn_ = false;                // the header's count ended the data before the chain did
    std::unordered_set<int32_t> beyondCount_; // allRecords: positions read past the header's count

    // Whole values (setWholeValues).
    std::unique_ptr<RecordValues> wholeValues_; // null: the filter's text
    LineBreaks lineBreaks_ = LineBreaks::Join;
    std::vector<int> longValues_; // fields of the current record delivered at the limit
    RecordText long_;             // their whole values
    RecordText whole_;            // the record made whole
};

} // namespace fcdb
