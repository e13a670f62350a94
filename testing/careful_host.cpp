// careful_host.cpp: the checking host of careful_host.h.
#include "careful_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "allocation_accounting.h"
#include "fcfilter.h"
#include "filter_routines.h"
#include "memory_input.h"
#include "work_bound.h"

namespace fuzzhost {

namespace {

constexpr int32_t kUser1 = 0x5EED0001;
constexpr int32_t kUser2 = -0x12345678;
constexpr uint32_t kHostWord = 0xC0FFEE11u;
constexpr int16_t kReadRecordAnswer = 0x1234;
constexpr size_t kMaxReadRecords = 8;

// What the host does beyond the plain session, chosen by header bytes the filter never uses, so
// that both fuzz targets reach it: byte 4 (skipped by the open) holds the plan bits, byte 21 the
// answer that lets a read loop go on, bytes 24 to 31 a SaveData to restore, and bytes 24 to 27,
// as one signed 32-bit word, an offset for VwStreamReadRecord anywhere in the range (also used
// for the calls made without an accepted open).
enum : uint8_t {
    kPlanBeforeOpen = 0x01,    // Section, Read, ReadRecord and Tell before any open
    kPlanReopen = 0x02,        // a second open of the same file on the same ProcBlock
    kPlanReopenRefused = 0x04, // then one of the file's first two bytes, which is refused
    kPlanRestore = 0x08,       // VwSetData with bytes 24 to 31, VwStreamSeek, read from there
    kPlanAnyOffset = 0x10,     // VwStreamReadRecord at bytes 24 to 27 as well
};

struct Plan {
    uint8_t bits = 0;
    int16_t goOn = 0; // the answer to a kind-5 break that does not stop the loop
    bool haveSaveData = false;
    SaveData saveData = {};
};

Plan DecodePlan(std::span<const uint8_t> file) {
    // Anything but 1 goes on, as a 16-bit value: 0x0101 would stop a filter that looked at one byte.
    static const int16_t kGoOn[8] = {0, 2, -1, 256, 0x7FFF, INT16_MIN, 0x0101, 3};
    Plan plan;
    if (file.size() > 4) plan.bits = file[4];
    if (file.size() > 21) plan.goOn = kGoOn[file[21] & 7];
    if (file.size() >= 32) {
        plan.haveSaveData = true;
        memcpy(&plan.saveData, file.data() + 24, sizeof plan.saveData);
    }
    return plan;
}

[[noreturn]] void Violation(const char *what, long long a = 0, long long b = 0) {
    fprintf(stderr, "careful host: %s (%lld, %lld)\n", what, a, b);
    abort();
}

void Require(bool ok, const char *what, long long a = 0, long long b = 0) {
    if (!ok) Violation(what, a, b);
}

// The careful host's input: reads only of the sizes the filter's reader asks for, seeks only
// from the start, and the faults of InputFaults.
struct CarefulInput : fchost::PlainInput {
    InputFaults faults;

    fchost::ReadPlan BeforeRead(fchost::InputState &, void *buffer, uint32_t size, uint32_t *count, uint64_t n) {
        Require(size == 2 || size == 4 || size == 8 || size == 64 || size == 512, "read size", size);
        Require(buffer != nullptr && count != nullptr, "read without buffer or count cell");
        const uint32_t k = static_cast<uint32_t>(n);
        const bool fail =
            k >= faults.failReadsFrom || (faults.failEveryNthRead != 0 && (k + 1) % faults.failEveryNthRead == 0);
        if (!fail) return {};
        return {faults.failedReadDelivers, faults.failedReadDelivers ? -7 : 1};
    }
    uint32_t Reported(uint32_t delivered, uint32_t) { return delivered + faults.countExtra; }
    bool SeekAllowed(fchost::InputState &s, int32_t origin, int32_t offset, uint64_t n) {
        Require(origin == 0, "seek origin", origin);
        return s.InFile(offset) && offset < faults.seekLimit && static_cast<uint32_t>(n) < faults.failSeeksFrom;
    }
};

enum class Phase { Idle, SectionStart, SectionDates, Fields, Reading };

struct Host {
    fchost::MemoryInput<CarefulInput> input;
    CallCost Calls() const { return {input.state.reads, input.state.seeks}; }

    // What the SO routines have seen.
    Phase phase = Phase::Idle;
    int fieldDefs = 0;
    bool sectionDone = false;
    bool pieceOpen = false; // the last text piece said more follow
    int fieldLength = 0;    // bytes of the current field so far
    std::string fieldText;
    int textsInRecord = 0;
    std::vector<std::string> record;
    int textsPerRecord = -1; // the same for every record of the file

    // Break handling.
    bool inReadLoop = false;
    int16_t loopAnswerAfter = -1; // answer 1 after this many kind-5 breaks in a loop
    int breaksThisLoop = 0;
    std::set<int32_t> positionsSeen;
    int32_t loopStart = 0;
    int kind5 = 0;
    int kind2 = 0;
    int32_t lastKind = 0, lastPosition = 0;
    std::vector<int32_t> breakPositions;
    std::vector<std::vector<std::string>> records;
    uint64_t recordMark = 0; // calls.total() when the current record began
    uint64_t recordBound = 0;
    uint64_t worstRecord = 0;
    bool readRecordMode = false;
    bool stoppedOnRepeat = false;
    bool boundedInput = true;
    std::vector<std::string> singleRecord; // delivered by the latest VwStreamReadRecord
    int16_t goOn = 0;                      // the answer to a kind-5 break that does not stop the loop
    bool unopened = false;                 // no open has accepted the file: nothing may be read
};

Host *gHost = nullptr;

Host &Self(int32_t user1, int32_t user2) {
    Require(user1 == kUser1 && user2 == kUser2, "SO routine got other user values", user1, user2);
    return *gHost;
}

// ---- SO routines ----

void EndField(Host &h) {
    Require(!h.pieceOpen, "field ended with more pieces announced");
    if (!h.fieldText.empty()) {
        Require(h.fieldText.front() != ' ', "field text starts with a blank");
        Require(h.fieldText.back() != ' ' || h.fieldText.size() == 1024, "field text ends with a blank",
                static_cast<long long>(h.fieldText.size()));
    }
}

void CheckPiece(const char *text, int32_t length) {
    Require(length == 0 || text != nullptr, "text piece without text");
    for (int32_t i = 0; i < length; ++i)
        Require(static_cast<uint8_t>(text[i]) >= 0x20, "control byte in field text", static_cast<uint8_t>(text[i]));
}

void SoText(const char *text, int32_t length, int32_t more, int32_t user1, int32_t user2) {
    Host &h = Self(user1, user2);
    Require(h.phase == Phase::Reading, "text outside record reading");
    Require(!h.pieceOpen, "SO 10 while a field's pieces are open");
    Require(length >= 0 && length <= 128, "SO 10 length", length);
    Require(more == 0 || more == 1, "SO 10 more flag", more);
    Require(more == 0 || length == 128, "SO 10 announces more after a short piece", length);
    CheckPiece(text, length);
    h.fieldText.assign(text, static_cast<size_t>(length));
    h.pieceOpen = more == 1;
    ++h.textsInRecord;
    if (!h.pieceOpen) {
        EndField(h);
        h.record.push_back(h.fieldText);
    }
}

void SoTextMore(const char *text, int32_t length, int32_t more, int32_t user1, int32_t user2) {
    Host &h = Self(user1, user2);
    Require(h.pieceOpen, "SO 11 without an open field");
    Require(length >= 1 && length <= 128, "SO 11 length", length);
    Require(more == 0 || more == 1, "SO 11 more flag", more);
    Require(more == 0 || length == 128, "SO 11 announces more after a short piece", length);
    CheckPiece(text, length);
    h.fieldText.append(text, static_cast<size_t>(length));
    Require(h.fieldText.size() <= 1024, "field text over 1024 bytes", static_cast<long long>(h.fieldText.size()));
    h.pieceOpen = more == 1;
    if (!h.pieceOpen) {
        EndField(h);
        h.record.push_back(h.fieldText);
    }
}

int16_t SoBreak(int32_t kind, int32_t position, int32_t user1, int32_t user2) {
    Host &h = Self(user1, user2);
    Require(h.phase == Phase::Reading, "break outside record reading");
    Require(!h.pieceOpen, "break inside a field");
    Require(kind == SO_BREAK_RECORD || kind == SO_BREAK_END, "break kind", kind);
    uint64_t cost = h.Calls().total() - h.recordMark;
    Require(!h.boundedInput || cost <= h.recordBound, "host calls for one record exceed the bound",
            static_cast<long long>(cost), static_cast<long long>(h.recordBound));
    if (cost > h.worstRecord) h.worstRecord = cost;
    h.recordMark = h.Calls().total();
    h.lastKind = kind;
    h.lastPosition = position;
    int texts = h.textsInRecord;
    h.textsInRecord = 0;
    std::vector<std::string> record = std::move(h.record);
    h.record.clear();
    Require(!h.unopened || kind == SO_BREAK_END, "a record break without an accepted open", kind);
    if (kind == SO_BREAK_END) {
        Require(position == 0, "kind-2 break position", position);
        Require(texts == 0, "texts before a kind-2 break", texts);
        Require(!h.readRecordMode || h.unopened, "kind-2 break from VwStreamReadRecord");
        ++h.kind2;
        return SO_BREAK_STOP;
    }
    Require(texts == h.fieldDefs || (h.fieldDefs == 1 && texts == 0), "texts per record", texts, h.fieldDefs);
    if (h.textsPerRecord < 0) h.textsPerRecord = texts;
    Require(texts == h.textsPerRecord, "records differ in their number of texts", texts, h.textsPerRecord);
    if (h.readRecordMode) {
        h.singleRecord = std::move(record);
        return kReadRecordAnswer;
    }
    ++h.kind5;
    ++h.breaksThisLoop;
    h.breakPositions.push_back(position);
    h.records.push_back(std::move(record));
    bool repeat = position == h.loopStart || !h.positionsSeen.insert(position).second;
    h.stoppedOnRepeat = repeat;
    if (repeat || h.breaksThisLoop == h.loopAnswerAfter) return SO_BREAK_STOP;
    return h.goOn;
}

void SoFieldsBegin(int32_t user1, int32_t user2) {
    Host &h = Self(user1, user2);
    Require(h.phase == Phase::SectionDates, "SO 13 out of order", static_cast<int>(h.phase));
    h.phase = Phase::Fields;
}

void SoFieldDef(const void *record, int32_t user1, int32_t user2) {
    Host &h = Self(user1, user2);
    Require(h.phase == Phase::Fields, "SO 15 out of order");
    Require(!h.unopened, "a field definition without an accepted open");
    FieldDefRecord r;
    memcpy(&r, record, sizeof r);
    Require(r.size == 68, "field definition size", r.size);
    Require(r.width >= 1 && r.width <= 250, "field width", r.width);
    Require(h.fieldDefs < 256 || r.width == 10, "width of a field beyond 255", r.width);
    const void *zero = memchr(r.name, 0, sizeof r.name);
    Require(zero != nullptr, "field name not terminated");
    size_t len = static_cast<const char *>(zero) - r.name;
    Require(len <= 39, "field name over 39 characters", static_cast<long long>(len));
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = static_cast<uint8_t>(r.name[i]);
        Require(c >= 0x20 && c != ':', "field name character", c);
    }
    Require(r.type == 12 && r.flags == 1, "field definition words", r.type, r.flags);
    for (uint8_t b : r.reserved) Require(b == 0, "field definition reserved bytes");
    ++h.fieldDefs;
    Require(h.fieldDefs <= 32768, "more than 32768 field definitions");
}

void SoFieldsEnd(int32_t user1, int32_t user2) {
    Host &h = Self(user1, user2);
    Require(h.phase == Phase::Fields && (h.fieldDefs >= 1 || h.unopened), "SO 17 out of order", h.fieldDefs);
    h.phase = Phase::Reading;
    h.sectionDone = true;
}

void So18(int32_t a, int32_t b, int32_t c, int32_t user1, int32_t user2) {
    Host &h = Self(user1, user2);
    Require(h.phase == Phase::SectionStart, "SO 18 out of order");
    Require(a == 2 && b == 0 && c == 0, "SO 18 arguments", a, b);
    h.phase = Phase::SectionDates;
}

void So99(int32_t a, int32_t b, int32_t c, int32_t d, int32_t user1, int32_t user2) {
    Host &h = Self(user1, user2);
    Require(h.phase == Phase::SectionDates, "SO 99 out of order");
    Require(a == 84 && b == 2415020 && c == 1 && d == 0, "SO 99 arguments", a, b);
}

template <int Id>
void Trap() {
    Violation("an SO routine the filter never calls was called", Id);
}

template <int... Ids>
void InstallTraps(VwSetSoRtnFn set, ProcBlock *proc, std::integer_sequence<int, Ids...>) {
    (set(static_cast<int16_t>(Ids + 1), &Trap<Ids + 1>, proc), ...);
}

// Every SO id gets a routine: the ones the filter calls check their calls, every other one
// aborts when called.
void InstallRoutines(const FilterRoutines &r, ProcBlock *proc) {
    const VwSetSoRtnFn set = r.setSoRtn;
    InstallTraps(set, proc, std::make_integer_sequence<int, SO_LAST_ID>{});
    const std::pair<int16_t, VwRoutine> routines[] = {
        {SO_BREAK, reinterpret_cast<VwRoutine>(&SoBreak)},
        {SO_TEXT, reinterpret_cast<VwRoutine>(&SoText)},
        {SO_TEXT_MORE, reinterpret_cast<VwRoutine>(&SoTextMore)},
        {SO_FIELDS_BEGIN, reinterpret_cast<VwRoutine>(&SoFieldsBegin)},
        {SO_FIELD_DEF, reinterpret_cast<VwRoutine>(&SoFieldDef)},
        {SO_FIELDS_END, reinterpret_cast<VwRoutine>(&SoFieldsEnd)},
        {SO_SECTION_KIND, reinterpret_cast<VwRoutine>(&So18)},
        {SO_SECTION_DATES, reinterpret_cast<VwRoutine>(&So99)},
    };
    for (const auto &[id, routine] : routines) Require(set(id, routine, proc) == routine, "VwSetSoRtn result", id);

    // Ids outside 1 to 107 store nothing: a trap installed under one must never be called.
    const VwRoutine trap = reinterpret_cast<VwRoutine>(&Trap<-1>);
    for (int16_t id : {0, -1, 108, 109, 255, 1105, INT16_MAX, INT16_MIN})
        Require(set(id, trap, proc) == trap, "VwSetSoRtn result for an id out of range", id);
    // A null routine stands for the empty one, in range or not; only ids the filter never calls
    // get it here.
    const VwRoutine empty = r.emptyRoutine;
    for (int16_t id : {1, 4, 6, 9, 12, 14, 16, 19, 98, 100, 107, 0, 108, -5})
        Require(set(id, nullptr, proc) == empty, "VwSetSoRtn result for a null routine", id);
}

// Runs one filter routine and holds its host calls to bound.
template <typename Call>
CallCost Costed(Host &h, uint64_t bound, const char *what, Call call) {
    if (!h.boundedInput) bound = UINT64_MAX;
    CallCost before = h.Calls();
    call();
    CallCost cost{h.Calls().reads - before.reads, h.Calls().seeks - before.seeks};
    if (cost.total() > bound) {
        fprintf(stderr, "careful host: %s made %llu host calls, bound %llu\n", what,
                static_cast<unsigned long long>(cost.total()), static_cast<unsigned long long>(bound));
        abort();
    }
    return cost;
}

SaveData GetData(const FilterRoutines &r, ProcBlock *proc) {
    SaveData d;
    memset(&d, 0xA5, sizeof d);
    r.getData(&d, proc);
    return d;
}

// Until an open accepts the file, Section, Read, ReadRecord and Tell read nothing: an empty
// section, a kind-2 break each for Read and ReadRecord, and no host call at all.
void CheckUnopened(Host &h, const FilterRoutines &r, StreamHandle *stream, ProcBlock *proc, int32_t offset) {
    const CallCost before = h.Calls();
    const int kind2 = h.kind2;
    h.unopened = true;
    h.phase = Phase::SectionStart;
    h.fieldDefs = 0;
    h.sectionDone = false;
    Require(r.streamSection(stream, proc) == 0 && h.sectionDone, "VwStreamSection without an open");
    h.recordMark = h.Calls().total();
    h.recordBound = 0;
    h.loopAnswerAfter = -1;
    Require(r.streamRead(stream, proc) == 0, "VwStreamRead without an open");
    h.readRecordMode = true;
    int16_t answer = r.streamReadRecord(stream, offset, proc);
    h.readRecordMode = false;
    Require(answer == SO_BREAK_STOP, "VwStreamReadRecord without an open", answer);
    Require(h.kind2 == kind2 + 2, "breaks without an open", h.kind2 - kind2);
    Require(r.streamTell(stream, proc) == 0, "VwStreamTell without an open");
    Require(h.Calls().reads == before.reads && h.Calls().seeks == before.seeks, "host calls without an accepted open",
            static_cast<long long>(h.Calls().total() - before.total()));
    h.unopened = false;
    h.phase = Phase::Idle;
    h.fieldDefs = 0;
    h.sectionDone = false;
}

} // namespace

SessionReport RunSession(std::span<const uint8_t> file, const InputFaults &faults,
                         std::span<const int32_t> extraOffsets) {
    SessionReport report;
    Host h;
    h.input.state.file = file;
    h.input.policy.faults = faults;
    gHost = &h;
    // A host that reports more bytes than it delivered makes the file look endless: the filter
    // then reads what its buffer held before, and only the format's own limits end the reading.
    const bool boundedInput = faults.countExtra == 0;
    const bool faultless = faults.failReadsFrom == UINT32_MAX && faults.failEveryNthRead == 0 &&
                           faults.countExtra == 0 && faults.failSeeksFrom == UINT32_MAX &&
                           faults.seekLimit == INT32_MAX;
    h.boundedInput = boundedInput;

    FilterRoutines r;
    for (VwRoutine &slot : r.table) slot = &Trap<0>;
    Require(VwGetRtns(r.table, 22) == r.table, "VwGetRtns result");
    for (int slot = 0; slot < FC_ENTRY_SLOTS; ++slot) {
        bool empty = slot == 15 || slot == 16 || slot >= 19;
        Require((r.table[slot] == nullptr) == empty, "entry table slot", slot);
    }
    r.NameSlots();

    AccountingReset();
    if (faults.failAllocation > 0) AccountingFailNth(faults.failAllocation);
    ProcBlock *proc = r.allocProc();
    if (faults.failAllocation == 1) {
        Require(proc == nullptr, "VwAllocProc gave a block when memory was exhausted");
        Require(AccountingCounts().live == 0, "blocks live after a failed VwAllocProc");
        gHost = nullptr;
        return report;
    }
    Require(proc != nullptr, "VwAllocProc failed");
    StreamHandle *stream = reinterpret_cast<StreamHandle *>(uintptr_t{0x1});
    r.localUp(&h.input.object, &stream, proc);
    if (faults.failAllocation == 2) {
        Require(stream == nullptr, "VwLocalUp gave a handle when memory was exhausted");
        r.freeProc(proc);
        AllocationCounts counts = AccountingCounts();
        Require(counts.live == 0 && counts.allocations == 1 && counts.releases == 1, "blocks after a failed VwLocalUp",
                counts.live, counts.allocations);
        gHost = nullptr;
        return report;
    }
    Require(stream != nullptr, "VwLocalUp gave no handle");
    InstallRoutines(r, proc);
    r.setUser(kUser1, kUser2, proc);

    const uint64_t size = file.size();
    const Plan plan = DecodePlan(file);
    h.goOn = plan.goOn;
    // An offset anywhere in the signed 32-bit range.
    const int32_t anyOffset = plan.haveSaveData ? plan.saveData.savedPos : INT32_MAX;
    if (plan.bits & kPlanBeforeOpen) CheckUnopened(h, r, stream, proc, anyOffset);

    // Open.
    OpenInfo info;
    memset(&info, 0xEE, sizeof info);
    info.hostWord = kHostWord;
    int16_t opened = 0;
    report.open =
        Costed(h, OpenBound(size), "VwStreamOpen", [&] { opened = r.streamOpen(stream, 77, 88, &info, proc); });
    report.openResult = opened;
    Require(info.hostWord == kHostWord, "OpenInfo first word changed");
    Require(info.flags == FCFILTER_OPEN_FLAGS, "OpenInfo flags", info.flags);
    Require(memcmp(info.formatName, FCFILTER_FORMAT_NAME, sizeof FCFILTER_FORMAT_NAME) == 0, "OpenInfo name");
    Require(opened == 0 || opened == -2 || opened == -3, "VwStreamOpen result", opened);
    Require(AccountingCounts().allocations == 2, "allocations besides the two blocks");

    if (opened != 0) CheckUnopened(h, r, stream, proc, anyOffset);
    if (opened == 0) {
        SaveData start = GetData(r, proc);
        Require(start.recordIndex == 0 && start.reserved[0] == 0 && start.reserved[1] == 0, "SaveData after open",
                start.recordIndex);
        Require(start.savedPos % 128 == 0, "first record not at a block start", start.savedPos);

        // Section. Its bound needs the field count, which the host learns from it.
        h.phase = Phase::SectionStart;
        int16_t sectioned = -1;
        report.section = Costed(h, UINT64_MAX, "VwStreamSection", [&] { sectioned = r.streamSection(stream, proc); });
        Require(sectioned == 0 && h.sectionDone, "VwStreamSection", sectioned);
        const int fields = h.fieldDefs;
        report.fields = fields;
        uint64_t sectionBound = SectionBound(size, fields);
        Require(!boundedInput || report.section.total() <= sectionBound,
                "host calls of VwStreamSection exceed the bound", static_cast<long long>(report.section.total()),
                static_cast<long long>(sectionBound));
        const bool newVariant = size > 17 && file[17] == '3';
        h.recordBound = RecordBound(size, fields, newVariant, true);
        report.worstRecordBound = h.recordBound;

        Require(r.streamTell(stream, proc) == 0, "VwStreamTell result");
        SaveData told = GetData(r, proc);
        Require(told.savedPos == start.savedPos, "VwStreamTell after the section moved", told.savedPos);

        // Read every record: stop after the first one once to capture the position, then go on
        // until the end or a position repeats.
        auto readLoop = [&](int16_t answerAfter) {
            h.breaksThisLoop = 0;
            h.loopAnswerAfter = answerAfter;
            h.lastKind = 0;
            h.loopStart = GetData(r, proc).savedPos;
            h.recordMark = h.Calls().total();
            Require(r.streamRead(stream, proc) == 0, "VwStreamRead result");
        };
        readLoop(1);
        int16_t delivered = static_cast<int16_t>(h.kind5);
        if (h.lastKind == SO_BREAK_RECORD) {
            Costed(h, TellSeekBound(), "VwStreamTell", [&] { r.streamTell(stream, proc); });
            SaveData here = GetData(r, proc);
            Require(here.savedPos == h.lastPosition, "VwStreamTell after a break", here.savedPos, h.lastPosition);
            Require(here.recordIndex == delivered, "record index after a break", here.recordIndex, delivered);
            r.setData(&here, proc);
            int16_t sought = 0;
            Costed(h, TellSeekBound(), "VwStreamSeek", [&] { sought = r.streamSeek(stream, proc); });
            Require(sought == 0 || sought == -1, "VwStreamSeek result", sought);
            if (!h.stoppedOnRepeat) readLoop(-1);
        }
        report.records = h.kind5;
        SaveData end = GetData(r, proc);
        Require(end.recordIndex == static_cast<int16_t>(h.kind5), "record index after reading", end.recordIndex,
                h.kind5);

        // Single records at the offsets the breaks named and at the host's own offsets.
        std::vector<int32_t> offsets;
        for (size_t i = 0; i < h.breakPositions.size() && offsets.size() < kMaxReadRecords / 2; ++i)
            offsets.push_back(h.breakPositions[i]);
        const size_t ownOffsets = offsets.size();
        for (int32_t o : extraOffsets)
            if (offsets.size() < kMaxReadRecords) offsets.push_back(o);
        if ((plan.bits & kPlanAnyOffset) && offsets.size() < kMaxReadRecords) offsets.push_back(anyOffset);
        h.readRecordMode = true;
        for (size_t i = 0; i < offsets.size(); ++i) {
            const int32_t offset = offsets[i];
            // The host's own offsets may land on blocks no check ever looked at.
            h.recordBound = RecordBound(size, fields, newVariant, i < ownOffsets);
            h.recordMark = h.Calls().total();
            h.lastKind = 0;
            int16_t answer = r.streamReadRecord(stream, offset, proc);
            Require(h.lastKind == SO_BREAK_RECORD && h.lastPosition == offset, "VwStreamReadRecord break", h.lastKind,
                    h.lastPosition);
            Require(answer == kReadRecordAnswer, "VwStreamReadRecord result", answer);
            // At a break's offset stands the record the read loop delivered next.
            if (faultless && i < ownOffsets && i + 1 < h.records.size())
                Require(h.singleRecord == h.records[i + 1],
                        "VwStreamReadRecord at a break's offset differs from "
                        "the record read there",
                        static_cast<long long>(i));
            SaveData d = GetData(r, proc);
            Require(d.savedPos == offset && d.recordIndex == static_cast<int16_t>(h.kind5),
                    "position after VwStreamReadRecord", d.savedPos, d.recordIndex);
        }
        h.readRecordMode = false;
        h.recordBound = RecordBound(size, fields, newVariant, true);

        // Back to the start: the first record comes again, the same as before.
        r.setData(&start, proc);
        int16_t sought = r.streamSeek(stream, proc);
        Require(sought == 0 || sought == -1, "VwStreamSeek result", sought);
        if (faultless && !h.records.empty()) {
            std::vector<std::string> first = h.records.front();
            size_t before = h.records.size();
            h.positionsSeen.clear();
            readLoop(1);
            Require(h.records.size() == before + 1 && h.records.back() == first,
                    "the first record differs when read again");
        }

        // Any eight bytes restored: they come back whole, and reading goes on from wherever they
        // point, with any record count, within the bound of a record at an offset of the host's.
        if ((plan.bits & kPlanRestore) && plan.haveSaveData) {
            r.setData(&plan.saveData, proc);
            SaveData back = GetData(r, proc);
            Require(memcmp(&back, &plan.saveData, sizeof back) == 0, "VwGetData after VwSetData differs");
            int16_t restored = 0;
            Costed(h, TellSeekBound(), "VwStreamSeek", [&] { restored = r.streamSeek(stream, proc); });
            Require(restored == 0 || restored == -1, "VwStreamSeek result", restored);
            h.recordBound = RecordBound(size, fields, newVariant, false);
            h.positionsSeen.clear();
            readLoop(-1);
            Costed(h, TellSeekBound(), "VwStreamTell", [&] { r.streamTell(stream, proc); });
        }

        // A second open on the same state: of the same file it opens as the first did, and the
        // section and first record come out the same.
        if (plan.bits & kPlanReopen) {
            h.fieldDefs = 0;
            h.sectionDone = false;
            h.phase = Phase::Idle;
            int16_t again = 0;
            Costed(h, OpenBound(size), "VwStreamOpen again",
                   [&] { again = r.streamOpen(stream, 0, 0, nullptr, proc); });
            Require(!faultless || again == opened, "a second open of the same file differs", again, opened);
            if (again == 0) {
                h.phase = Phase::SectionStart;
                CallCost cost = Costed(h, UINT64_MAX, "VwStreamSection again",
                                       [&] { Require(r.streamSection(stream, proc) == 0, "VwStreamSection"); });
                Require(!boundedInput || cost.total() <= SectionBound(size, h.fieldDefs),
                        "host calls of VwStreamSection exceed the bound", static_cast<long long>(cost.total()));
                Require(!faultless || h.fieldDefs == fields, "fields after a second open", h.fieldDefs, fields);
                h.recordBound = RecordBound(size, h.fieldDefs, newVariant, true);
                h.textsPerRecord = -1;
                h.positionsSeen.clear();
                const size_t before = h.records.size();
                readLoop(1);
                if (faultless && before > 0 && h.records.size() == before + 1)
                    Require(h.records.back() == h.records.front(), "the first record differs after a second open");
            } else {
                CheckUnopened(h, r, stream, proc, anyOffset);
            }
        }
    }

    // A second open that is refused (the file's first two bytes) leaves nothing to read, even
    // after a first open that accepted the file.
    if (plan.bits & kPlanReopenRefused) {
        h.input.state.file = file.first(file.size() < 2 ? file.size() : 2);
        int16_t refused = r.streamOpen(stream, 0, 0, nullptr, proc);
        Require(refused == -2 || refused == -3, "VwStreamOpen of two bytes", refused);
        CheckUnopened(h, r, stream, proc, anyOffset);
        h.input.state.file = file;
    }

    InputObject *in = nullptr;
    InputObject *out = r.localDown(stream, &in);
    Require(out == &h.input.object && in == &h.input.object, "VwLocalDown did not give the input back");
    r.freeProc(proc);
    AllocationCounts counts = AccountingCounts();
    Require(counts.allocations == 2 && counts.releases == 2 && counts.live == 0,
            "the filter's blocks: allocations, releases", counts.allocations, counts.releases);
    report.worstRecord.reads = h.worstRecord; // total calls, kept in one figure
    gHost = nullptr;
    return report;
}

HostileInput DecodeHostile(std::span<const uint8_t> data) {
    HostileInput in;
    uint8_t p[kHostilePrefix] = {};
    memcpy(p, data.data(), data.size() < kHostilePrefix ? data.size() : kHostilePrefix);
    in.file = data.size() > kHostilePrefix ? data.subspan(kHostilePrefix) : std::span<const uint8_t>{};
    auto word = [&](int i) { return static_cast<uint32_t>(p[i] | p[i + 1] << 8); };
    // Byte 0 says which faults are on; the values follow. A zero prefix is a careful input.
    uint8_t on = p[0];
    if (on & 0x01) in.faults.failReadsFrom = word(1);
    if (on & 0x02) in.faults.failEveryNthRead = p[3] % 16 + 2;
    if (on & 0x04) in.faults.countExtra = p[4] & 0x80 ? static_cast<uint32_t>(p[4]) << 16 : p[4];
    in.faults.failedReadDelivers = on & 0x08;
    if (on & 0x10) in.faults.failSeeksFrom = word(5);
    if (on & 0x20) in.faults.seekLimit = static_cast<int32_t>(word(7)) * 16;
    if (on & 0x40) in.faults.failAllocation = 1 + (p[9] & 1);
    // Two offsets for VwStreamReadRecord, signed 16-bit words scaled to reach every block.
    for (int i = 10; i < 14; i += 2) in.offsets.push_back(static_cast<int16_t>(word(i)) * (p[14] & 1 ? 128 : 1));
    return in;
}

} // namespace fuzzhost
