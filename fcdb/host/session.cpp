// session.cpp: driving one file through the filter's entry table, and the SO routines that
// collect what it delivers. The SO routines find their session from the two user values, which
// carry the session's address split in two 32-bit halves: no global state, so sessions on
// different threads never meet.
#include "host/session.h"

#include "core/error.h"
#include "inspect/record_values.h"

#include <algorithm>
#include <cstring>

namespace fcdb {

namespace {

// A filter call may make at most this many host reads and seeks per block of the file (plus a
// fixed allowance); a damaged file that would make it loop is cut off instead.
constexpr uint64_t kCallsPerBlock = 64;
constexpr uint64_t kCallsFixed = 1 << 20;

FileFault faultOf(OpenFailure failure) {
    switch (failure) {
    case OpenFailure::Empty: return FileFault::Empty;
    case OpenFailure::Runaway: return FileFault::Damaged;
    case OpenFailure::NotDatabase: break;
    }
    return FileFault::NotDatabase;
}

} // namespace

OpenRefused::OpenRefused(const std::string &path, OpenFailure failure)
    : FileError(FileSide::Input, faultOf(failure), path, "the filter would not open it"), failure_(failure) {}

struct FilterSession::Callbacks {
    static FilterSession *self(int32_t user1, int32_t user2) {
        uintptr_t p = static_cast<uintptr_t>(static_cast<uint32_t>(user1));
        if constexpr (sizeof(uintptr_t) > 4)
            p |= static_cast<uintptr_t>(static_cast<uint64_t>(static_cast<uint32_t>(user2)) << 32);
        return reinterpret_cast<FilterSession *>(p);
    }

    static int16_t brk(int32_t kind, int32_t position, int32_t user1, int32_t user2) {
        FilterSession *s = self(user1, user2);
        s->lastBreakKind_ = kind;
        s->lastBreakPos_ = position;
        // One record per VwStreamRead: the host decides after each whether to go on.
        const int16_t answer = SO_BREAK_STOP;
        if (s->observer_) s->observer_->onBreak(kind, position, answer);
        return answer;
    }

    // The routine that runs for every value of every record: without an observer (every export)
    // it only appends the text.
    static void text(const char *t, int32_t length, int32_t, int32_t user1, int32_t user2) {
        self(user1, user2)->current_.append(std::string_view(t, static_cast<std::size_t>(length > 0 ? length : 0)));
    }
    static void textObserved(const char *t, int32_t length, int32_t more, int32_t user1, int32_t user2) {
        self(user1, user2)->observer_->onText(SO_TEXT, t, length, more);
        text(t, length, more, user1, user2);
    }

    static void textMore(const char *t, int32_t length, int32_t more, int32_t user1, int32_t user2) {
        FilterSession *s = self(user1, user2);
        if (s->observer_) s->observer_->onText(SO_TEXT_MORE, t, length, more);
        // A long value comes in up to eight pieces, each appended in place to the field's text.
        s->current_.extendLast(std::string_view(t, static_cast<std::size_t>(length > 0 ? length : 0)));
    }

    static void fieldsBegin(int32_t user1, int32_t user2) {
        FilterSession *s = self(user1, user2);
        if (s->observer_) s->observer_->onMark(SO_FIELDS_BEGIN);
        s->fields_.clear();
        s->collectingFields_ = true;
    }

    static void fieldDef(const void *record, int32_t user1, int32_t user2) {
        FilterSession *s = self(user1, user2);
        FieldDefRecord r;
        std::memcpy(&r, record, sizeof r);
        if (s->observer_) s->observer_->onFieldDef(r);
        FieldDef f;
        f.name.assign(r.name, strnlen(r.name, sizeof r.name));
        f.width = static_cast<int>(r.width);
        s->fields_.push_back(std::move(f));
    }

    static void fieldsEnd(int32_t user1, int32_t user2) {
        FilterSession *s = self(user1, user2);
        if (s->observer_) s->observer_->onMark(SO_FIELDS_END);
        s->collectingFields_ = false;
    }

    static void sectionKind(int32_t a, int32_t b, int32_t c, int32_t user1, int32_t user2) {
        FilterSession *s = self(user1, user2);
        if (s->observer_) s->observer_->onSectionKind(a, b, c);
    }

    static void sectionDates(int32_t a, int32_t b, int32_t c, int32_t d, int32_t user1, int32_t user2) {
        FilterSession *s = self(user1, user2);
        if (s->observer_) s->observer_->onSectionDates(a, b, c, d);
    }
};

FilterSession::FilterSession(std::shared_ptr<const FilterLibrary> filter, std::shared_ptr<const FileBytes> file,
                             SessionObserver *observer)
    : filter_(std::move(filter)), file_(std::move(file)), observer_(observer), input_(file_) {
    header_ = readHeader(file_->bytes());
    input_.setObserver(observer_);
    const EntryPoints &e = filter_->entry();
    beginCall("VwAllocProc", "");
    proc_ = e.allocProc();
    endCall("VwAllocProc", proc_ ? "ProcBlock" : "null");
    if (!proc_)
        throw FileError(FileSide::Input, FileFault::Allocation, file_->name(),
                        "the filter could not allocate its state");
    beginCall("VwLocalUp", "input, &stream, proc");
    e.localUp(input_.object(), &stream_, proc_);
    endCall("VwLocalUp", stream_ ? "stream" : "stream null");
    if (!stream_) {
        e.freeProc(proc_);
        throw FileError(FileSide::Input, FileFault::Allocation, file_->name(),
                        "the filter could not allocate its stream handle");
    }
    installRoutines();
}

void FilterSession::installRoutines() {
    const EntryPoints &e = filter_->entry();
    struct Install {
        int16_t id;
        VwRoutine routine;
        const char *what;
    };
    const Install all[] = {
        {SO_BREAK, reinterpret_cast<VwRoutine>(&Callbacks::brk), "break"},
        {SO_TEXT,
         observer_ ? reinterpret_cast<VwRoutine>(&Callbacks::textObserved)
                   : reinterpret_cast<VwRoutine>(&Callbacks::text),
         "text"},
        {SO_TEXT_MORE, reinterpret_cast<VwRoutine>(&Callbacks::textMore), "more text"},
        {SO_FIELDS_BEGIN, reinterpret_cast<VwRoutine>(&Callbacks::fieldsBegin), "fields begin"},
        {SO_FIELD_DEF, reinterpret_cast<VwRoutine>(&Callbacks::fieldDef), "field definition"},
        {SO_FIELDS_END, reinterpret_cast<VwRoutine>(&Callbacks::fieldsEnd), "fields end"},
        {SO_SECTION_KIND, reinterpret_cast<VwRoutine>(&Callbacks::sectionKind), "section"},
        {SO_SECTION_DATES, reinterpret_cast<VwRoutine>(&Callbacks::sectionDates), "dates"},
    };
    for (const Install &i : all) {
        beginCall("VwSetSoRtn", std::to_string(i.id) + ", " + i.what + " routine, proc");
        e.setSoRtn(i.id, i.routine, proc_);
        endCall("VwSetSoRtn", "");
    }
    const auto address = reinterpret_cast<uintptr_t>(this);
    const auto user1 = static_cast<int32_t>(static_cast<uint32_t>(address));
    const auto user2 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32));
    // The values vary from run to run; the trace names them instead, so traces can be compared.
    beginCall("VwSetUser", "session address low half, high half, proc");
    e.setUser(user1, user2, proc_);
    endCall("VwSetUser", "");
}

FilterSession::~FilterSession() {
    const EntryPoints &e = filter_->entry();
    if (stream_) {
        InputObject *in = nullptr;
        beginCall("VwLocalDown", "stream, &input");
        e.localDown(stream_, &in);
        endCall("VwLocalDown", "input");
    }
    if (proc_) {
        beginCall("VwFreeProc", "proc");
        e.freeProc(proc_);
        endCall("VwFreeProc", "");
    }
}

// The words are made into strings only for an observer: next() makes two calls per record.
void FilterSession::beginCall(const char *routine, std::string_view args) {
    input_.limitCalls(kCallsFixed + kCallsPerBlock * (file_->size() / FC_BLOCK_SIZE + 1));
    if (observer_) observer_->onHostCall(routine, std::string(args));
}

void FilterSession::endCall(const char *routine, std::string_view result) {
    if (observer_) observer_->onHostReturn(routine, std::string(result));
}

void FilterSession::failOpen(OpenFailure failure) {
    if (input_.isCutOff()) failure = OpenFailure::Runaway;
    throw OpenRefused(file_->name(), failure);
}

void FilterSession::open() {
    const EntryPoints &e = filter_->entry();
    OpenInfo info{};
    beginCall("VwStreamOpen", "stream, 0, 0, info, proc");
    const int16_t r = e.streamOpen(stream_, 0, 0, &info, proc_);
    endCall("VwStreamOpen", std::to_string(r));
    if (r != FC_OPEN_OK || input_.isCutOff()) failOpen(openFailureOf(r));

    beginCall("VwStreamSection", "stream, proc");
    const int16_t s = e.streamSection(stream_, proc_);
    endCall("VwStreamSection", std::to_string(s));
    if (input_.isCutOff()) failOpen(OpenFailure::Runaway);

    beginCall("VwGetData", "save data, proc");
    e.getData(&start_.data, proc_);
    endCall("VwGetData",
            "position " + std::to_string(start_.offset()) + ", record index " + std::to_string(start_.recordIndex()));
    readFrom_ = start_.offset();
    delivered_ = 0;
    opened_ = true;
}

bool FilterSession::next(RawRecord &out) {
    if (!next(spare_)) return false;
    out = spare_.toStrings();
    return true;
}

bool FilterSession::next(RecordText &out) {
    if (!opened_ || ended_) return false;
    if (recordLimit_ >= 0 && delivered_ >= recordLimit_) {
        ended_ = true;
        return false;
    }
    const EntryPoints &e = filter_->entry();
    for (bool readOn = false;; readOn = true) {
        current_.clear();
        lastBreakKind_ = 0;
        beginCall("VwStreamRead", "stream, proc");
        e.streamRead(stream_, proc_);
        endCall("VwStreamRead", "0");
        if (input_.isCutOff())
            throw FileError(FileSide::Input, FileFault::Damaged, file_->name(),
                            "damaged record structure (reading a record never ends)");
        if (lastBreakKind_ == SO_BREAK_RECORD) break;
        ended_ = true;
        // Old variant: the data ended at the header's count although the last record's break
        // named a further record, so the chain goes on.
        if (header_.newVariant || delivered_ == 0 || delivered_ < header_.recordCount || readFrom_ < 0 ||
            static_cast<uint64_t>(readFrom_) >= file_->size())
            return false;
        if (!allRecords_ || header_.recordCount <= 0) {
            chainGoesOn_ = true;
            return false;
        }
        if (readOn) return false; // nothing to read at the position the chain names
        beyondCount_.insert(readFrom_);
        SaveData d = start_.data;
        d.savedPos = readFrom_;
        d.recordIndex = 0; // the count allows header_.recordCount more records from here
        beginCall("VwSetData", "save data: position " + std::to_string(d.savedPos) + ", record index 0, proc");
        e.setData(&d, proc_);
        endCall("VwSetData", "");
        ended_ = false;
    }
    ++delivered_;
    const int32_t from = readFrom_;
    if (lastBreakPos_ == readFrom_) {
        // The filter did not move on: the next read would deliver this record again.
        ended_ = true;
        stoppedOnRepeat_ = true;
    } else if (allRecords_ && delivered_ > header_.recordCount && !beyondCount_.insert(lastBreakPos_).second) {
        ended_ = true; // the chain comes round to a record already read
        stoppedOnRepeat_ = true;
    }
    readFrom_ = lastBreakPos_;
    const std::size_t texts = current_.size();
    if (firstRecordTexts_ < 0) firstRecordTexts_ = static_cast<int>(texts);
    current_.resize(fields_.size());
    if (wholeValues_) completeValues(from, texts);
    out.swap(current_);
    return true;
}

void FilterSession::setWholeValues(LineBreaks breaks) {
    lineBreaks_ = breaks;
    if (!wholeValues_) wholeValues_ = std::make_unique<RecordValues>(file_->bytes(), header_);
}

void FilterSession::completeValues(int32_t offset, std::size_t texts) {
    texts = std::min(texts, current_.size());
    if (lineBreaks_ == LineBreaks::Keep) {
        // Every value differs from the display text wherever a line break or a control
        // character stood, which the text does not show: each is read again.
        whole_.clear();
        // The filter read a record there, so the file holds one; were it not found, the
        // filter's text is still the value, not nothing.
        if (!wholeValues_->readFirst(offset, LineBreaks::Keep, texts, whole_)) return;
        whole_.resize(current_.size());
        current_.swap(whole_);
        return;
    }
    // Only a value of exactly the limit can have been cut; the file gives the rest of it. A
    // record whose whole text is shorter holds none, which spares most records the look at
    // every field.
    longValues_.clear();
    if (current_.text().size() < kValueLimit) return;
    for (std::size_t i = 0, from = 0; i < texts; ++i) {
        const std::size_t to = current_.end(i);
        if (to - from == kValueLimit) longValues_.push_back(static_cast<int>(i));
        from = to;
    }
    if (longValues_.empty()) return;
    long_.clear();
    if (!wholeValues_->read(offset, LineBreaks::Join, longValues_, long_)) return;
    whole_.clear();
    for (std::size_t i = 0, k = 0; i < current_.size(); ++i) {
        if (k < longValues_.size() && static_cast<std::size_t>(longValues_[k]) == i)
            whole_.append(long_[k++]);
        else
            whole_.append(current_[i]);
    }
    current_.swap(whole_);
}

std::optional<Problem> FilterSession::countMismatch() const {
    if (recordLimit_ >= 0) return std::nullopt; // a repaired image's count is the engine's own
    if (!ended_ || delivered_ == header_.recordCount) return std::nullopt;
    return Problem{.kind = ProblemKind::CountMismatch, .count = delivered_, .expected = header_.recordCount};
}

Position FilterSession::tell() {
    const EntryPoints &e = filter_->entry();
    beginCall("VwStreamTell", "stream, proc");
    const int16_t r = e.streamTell(stream_, proc_);
    endCall("VwStreamTell", std::to_string(r));
    Position p;
    beginCall("VwGetData", "save data, proc");
    e.getData(&p.data, proc_);
    endCall("VwGetData",
            "position " + std::to_string(p.offset()) + ", record index " + std::to_string(p.recordIndex()));
    return p;
}

void FilterSession::seek(const Position &pos) {
    const EntryPoints &e = filter_->entry();
    beginCall("VwSetData", "save data: position " + std::to_string(pos.offset()) + ", record index " +
                               std::to_string(pos.recordIndex()) + ", proc");
    e.setData(&pos.data, proc_);
    endCall("VwSetData", "");
    beginCall("VwStreamSeek", "stream, proc");
    const int16_t r = e.streamSeek(stream_, proc_);
    endCall("VwStreamSeek", std::to_string(r));
    if (r != 0)
        throw FileError(FileSide::Input, FileFault::Damaged, file_->name(),
                        "cannot return to position " + std::to_string(pos.offset()));
    readFrom_ = pos.offset();
    delivered_ = pos.recordIndex();
    ended_ = false;
    stoppedOnRepeat_ = false;
    chainGoesOn_ = false;
    beyondCount_.clear();
}

void FilterSession::rewind() { seek(start_); }

bool FilterSession::readRecordAt(int32_t offset, RawRecord &out) {
    if (!readRecordAt(offset, spare_)) return false;
    out = spare_.toStrings();
    return true;
}

bool FilterSession::readRecordAt(int32_t offset, RecordText &out) {
    if (!opened_ || offset < 0 || static_cast<uint64_t>(offset) >= file_->size()) return false;
    current_.clear();
    lastBreakKind_ = 0;
    beginCall("VwStreamReadRecord", "stream, " + std::to_string(offset) + ", proc");
    const int16_t r = filter_->entry().streamReadRecord(stream_, offset, proc_);
    endCall("VwStreamReadRecord", std::to_string(r));
    if (input_.isCutOff())
        throw FileError(FileSide::Input, FileFault::Damaged, file_->name(),
                        "damaged record structure (reading a record never ends)");
    readFrom_ = offset;
    const std::size_t texts = current_.size();
    current_.resize(fields_.size());
    if (wholeValues_) completeValues(offset, texts);
    out.swap(current_);
    return true;
}

} // namespace fcdb
