// test_host.cpp: the logging input object and SO routines of the test host.
#include "test_host.h"

#include <cstring>
#include <map>
#include <stdexcept>

// SO routines receive only the two user values; the second one finds the host again.
static std::map<int32_t, TestHost *> &Hosts() {
    // A local static is built on first use, so a host created during static initialisation still
    // finds the map ready.
    static std::map<int32_t, TestHost *> hosts;
    return hosts;
}

// at() throws std::out_of_range for a value no living host has registered, instead of adding a
// null entry to the map.
static TestHost &HostOf(int32_t user2) { return *Hosts().at(user2); }

// Appends a call to the log of the host that user2 names and returns it for the caller to fill in.
// The reference points into a vector, so it holds only until the next call is logged.
static HostCall &Record(int32_t user1, int32_t user2, HostCall::Kind kind) {
    TestHost &host = HostOf(user2);
    host.calls.push_back(HostCall{kind});
    HostCall &call = host.calls.back();
    call.user1 = user1;
    call.user2 = user2;
    return call;
}

fchost::ReadPlan TestInput::BeforeRead(fchost::InputState &s, void *, uint32_t size, uint32_t *, uint64_t) {
    // Set again on each read and seek, so a test that changes the host's file after construction
    // has the change seen by the next call.
    s.file = host->file;
    // A failing read may still have delivered bytes and a count: the filter must ignore both.
    return {true, host->failRead && host->failRead(s.position, size) ? 1 : 0};
}

// With seekAnywhere set, a read outside the file is filled completely with outsideByte; without
// it, nothing is delivered.
uint32_t TestInput::Outside(fchost::InputState &, uint8_t *buffer, uint32_t size) {
    if (!host->seekAnywhere) return 0;
    std::memset(buffer, host->outsideByte, size);
    return size;
}

uint32_t TestInput::Reported(uint32_t delivered, uint32_t size) {
    return host->inflateCount ? host->inflateCount(delivered, size) : delivered;
}

// Logs the size asked for in a, the position in b and the outcome in c, where -1 marks a failed
// read. BytesRead relies on that sign to leave failures out.
void TestInput::AfterRead(fchost::InputState &, int32_t at, uint32_t size, uint32_t delivered,
                          const fchost::ReadPlan &plan) {
    HostCall call{HostCall::Read};
    call.a = static_cast<int32_t>(size);
    call.b = at;
    call.c = plan.result != 0 ? -1 : static_cast<int32_t>(delivered);
    host->calls.push_back(call);
}

bool TestInput::SeekAllowed(fchost::InputState &s, int32_t origin, int32_t offset, uint64_t) {
    s.file = host->file;
    // Only origin 0 is accepted, and the offset must lie in the file unless seekAnywhere is set.
    // The failSeek hook comes last, so it is asked only about seeks that would otherwise succeed.
    return origin == 0 && (host->seekAnywhere || s.InFile(offset)) && !(host->failSeek && host->failSeek(offset));
}

void TestInput::AfterSeek(fchost::InputState &, int32_t origin, int32_t offset, bool ok) {
    HostCall call{HostCall::Seek};
    call.a = origin;
    call.b = offset;
    call.c = ok ? 0 : -1;
    host->calls.push_back(call);
}

// Without an answer hook, the routine answers 1 at SO_BREAK_END and 0 at any other break. The hook
// gets the number of breaks before this one, so it sees 0 at the first.
static int16_t SoBreakRoutine(int32_t kind, int32_t position, int32_t user1, int32_t user2) {
    TestHost &host = HostOf(user2);
    int16_t answer;
    if (host.answer)
        answer = host.answer(kind, position, host.breakCount);
    else
        answer = kind == SO_BREAK_END ? 1 : 0;
    ++host.breakCount;
    HostCall &call = Record(user1, user2, HostCall::Break);
    call.a = kind;
    call.b = position;
    call.c = answer;
    // A runaway read loop would otherwise fill memory; no database in the tests needs this many.
    if (host.breakCount > 2'000'000) throw std::runtime_error("read loop does not end");
    return answer;
}

// Copies exactly length bytes, so zero bytes inside the text are kept and the log does not depend
// on the filter's buffer afterwards.
static void SoTextRoutine(const char *text, int32_t length, int32_t more, int32_t user1, int32_t user2) {
    HostCall &call = Record(user1, user2, HostCall::Text);
    call.a = length;
    call.b = more;
    call.text.assign(text, static_cast<size_t>(length));
}

// Logged under its own kind so that Records can join the piece to the text before it instead of
// starting a new value.
static void SoTextMoreRoutine(const char *text, int32_t length, int32_t more, int32_t user1, int32_t user2) {
    HostCall &call = Record(user1, user2, HostCall::TextMore);
    call.a = length;
    call.b = more;
    call.text.assign(text, static_cast<size_t>(length));
}

static void SoFieldsBegin(int32_t user1, int32_t user2) { Record(user1, user2, HostCall::FieldsBegin); }
static void SoFieldsEnd(int32_t user1, int32_t user2) { Record(user1, user2, HostCall::FieldsEnd); }

static void SoFieldDefRoutine(const void *record, int32_t user1, int32_t user2) {
    HostCall &call = Record(user1, user2, HostCall::FieldDef);
    // The record arrives as an untyped pointer and is copied whole, so the type of def must have
    // the layout the filter writes.
    std::memcpy(&call.def, record, sizeof call.def);
    call.text = call.def.name;
}

static void So18Routine(int32_t a, int32_t b, int32_t c, int32_t user1, int32_t user2) {
    HostCall &call = Record(user1, user2, HostCall::Section18);
    call.a = a;
    call.b = b;
    call.c = c;
}

static void So99Routine(int32_t a, int32_t b, int32_t c, int32_t d, int32_t user1, int32_t user2) {
    HostCall &call = Record(user1, user2, HostCall::Section99);
    call.a = a;
    call.b = b;
    call.c = c;
    call.d = d;
}

// Erases a routine's signature so that setSoRtn can take them all. The compiler no longer compares
// parameters, so each routine's list must match what the filter passes for that SO number.
template <typename Fn>
static VwRoutine R(Fn fn) {
    return reinterpret_cast<VwRoutine>(fn);
}

TestHost::TestHost(std::vector<uint8_t> bytes) : file(std::move(bytes)), lib(FilterLibrary::Get()) {
    static int32_t nextId = 1;
    user1 = 0x5EED;
    user2 = nextId++;
    // The map and the input policy both keep this object's address, so a host must stay where it
    // was built. Each host takes a new user2, 1 then 2 and so on, which keeps the logs of several
    // hosts apart.
    Hosts()[user2] = this;
    input.policy.host = this;

    proc = lib.allocProc();
    if (proc == nullptr) throw std::runtime_error("VwAllocProc failed");
    lib.localUp(&input.object, &stream, proc);
    lib.setSoRtn(SO_BREAK, R(SoBreakRoutine), proc);
    lib.setSoRtn(SO_TEXT, R(SoTextRoutine), proc);
    lib.setSoRtn(SO_TEXT_MORE, R(SoTextMoreRoutine), proc);
    lib.setSoRtn(SO_FIELDS_BEGIN, R(SoFieldsBegin), proc);
    lib.setSoRtn(SO_FIELD_DEF, R(SoFieldDefRoutine), proc);
    lib.setSoRtn(SO_FIELDS_END, R(SoFieldsEnd), proc);
    lib.setSoRtn(SO_SECTION_KIND, R(So18Routine), proc);
    lib.setSoRtn(SO_SECTION_DATES, R(So99Routine), proc);
    // These two values come back as the last arguments of each SO routine; without the right
    // user2, HostOf could not find this host.
    lib.setUser(user1, user2, proc);
}

// Undoes the setup in reverse: the stream goes down before its proc is freed, and the map entry
// goes last, so an SO call made during teardown would still find the host.
TestHost::~TestHost() {
    InputObject *back = nullptr;
    if (stream != nullptr) lib.localDown(stream, &back);
    lib.freeProc(proc);
    Hosts().erase(user2);
}

int16_t TestHost::Open(void *openInfo) { return lib.streamOpen(stream, 0, 0, openInfo, proc); }
void TestHost::Section() { lib.streamSection(stream, proc); }
void TestHost::Read() { lib.streamRead(stream, proc); }
int16_t TestHost::ReadRecord(int32_t at) { return lib.streamReadRecord(stream, at, proc); }
int16_t TestHost::Tell() { return lib.streamTell(stream, proc); }
int16_t TestHost::Seek() { return lib.streamSeek(stream, proc); }

SaveData TestHost::GetData() {
    SaveData data;
    lib.getData(&data, proc);
    return data;
}

void TestHost::SetData(const SaveData &data) { lib.setData(&data, proc); }

std::vector<FieldSeen> TestHost::Fields() const {
    std::vector<FieldSeen> fields;
    for (const HostCall &call : calls)
        if (call.kind == HostCall::FieldDef) fields.push_back({call.text, call.def.width});
    return fields;
}

// Rebuilds records from the log: Text starts a value, TextMore extends the last one, and a record
// break closes the record. Text "a", TextMore "b", Text "c", then a break gives {"ab", "c"}. A
// break with no text before it gives an empty record, and values after the last record break are
// left out.
std::vector<std::vector<std::string>> TestHost::Records() const {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> current;
    for (const HostCall &call : calls) {
        if (call.kind == HostCall::Text)
            current.push_back(call.text);
        else if (call.kind == HostCall::TextMore && !current.empty())
            current.back() += call.text;
        else if (call.kind == HostCall::Break && call.a == SO_BREAK_RECORD) {
            records.push_back(current);
            current.clear();
        }
    }
    return records;
}

std::vector<int32_t> TestHost::BreakPositions(int kind) const {
    std::vector<int32_t> positions;
    for (const HostCall &call : calls)
        if (call.kind == HostCall::Break && call.a == kind) positions.push_back(call.b);
    return positions;
}

std::vector<HostCall> TestHost::CallsOf(HostCall::Kind kind) const {
    std::vector<HostCall> matching;
    for (const HostCall &call : calls)
        if (call.kind == kind) matching.push_back(call);
    return matching;
}

// Adds up the counts of successful reads over the whole log: reads logged as 100, -1 and 28 give
// 128.
int64_t TestHost::BytesRead() const {
    int64_t total = 0;
    for (const HostCall &call : calls)
        if (call.kind == HostCall::Read && call.c > 0) total += call.c;
    return total;
}
