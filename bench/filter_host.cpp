// filter_host.cpp: loading the filter, the in-memory input object and the counting SO routines.
#include "filter_host.h"

#include <cstdio>
#include <cstdlib>
#include <span>

namespace fcbench {

namespace {

[[noreturn]] void Fail(const std::string &message) {
    std::fprintf(stderr, "fcbench: %s\n", message.c_str());
    std::exit(2);
}

// The SO routines get the Counts through the first host value; a pointer does not fit in one
// 32-bit value, so user1 and user2 carry its two halves.
Counts *CountsOf(int32_t user1, int32_t user2) {
    // Going through uint32_t first keeps a low half with its top bit set, such as 0xA0001000, from
    // sign-extending over the high half. Two shifts by 16 replace one by 32, which would be
    // undefined where uintptr_t has 32 bits.
    uintptr_t p = static_cast<uintptr_t>(static_cast<uint32_t>(user1)) |
                  (static_cast<uintptr_t>(static_cast<uint32_t>(user2)) << 16 << 16);
    return reinterpret_cast<Counts *>(p);
}

int16_t CountBreak(int32_t kind, int32_t, int32_t user1, int32_t user2) {
    // The Read benchmark counts on one streamRead call delivering the whole file, so a record
    // break has to be answered with 0, not with a stop.
    if (kind != SO_BREAK_RECORD) return SO_BREAK_STOP;
    ++CountsOf(user1, user2)->records;
    return 0;
}

// Registered for both SO_TEXT and SO_TEXT_MORE, so text sent in pieces raises textCalls once per
// piece while textBytes still adds up to the full length.
void CountText(const char *, int32_t length, int32_t, int32_t user1, int32_t user2) {
    Counts *c = CountsOf(user1, user2);
    c->textBytes += static_cast<uint64_t>(length);
    ++c->textCalls;
}

void CountField(const void *, int32_t user1, int32_t user2) { ++CountsOf(user1, user2)->fields; }
void CountMark(int32_t user1, int32_t user2) { ++CountsOf(user1, user2)->marks; }
// The user values come last, after a number of arguments that differs by routine. The constructor
// casts each routine to VwRoutine, so the compiler cannot catch a parameter list that doesn't
// match the call.
void Count18(int32_t, int32_t, int32_t, int32_t user1, int32_t user2) { ++CountsOf(user1, user2)->marks; }
void Count99(int32_t, int32_t, int32_t, int32_t, int32_t user1, int32_t user2) { ++CountsOf(user1, user2)->marks; }

} // namespace

const FilterLibrary &Filter() {
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together.
    static const FilterLibrary library = [] {
        FilterLibrary loaded;
        std::string error;
        if (!loaded.Load(FilterLibrary::DefaultPath(), error)) Fail(error);
        if (!loaded.Complete()) Fail(loaded.path + " left an entry-table slot empty");
        return loaded;
    }();
    return library;
}

Session::Session(const uint8_t *data, size_t size) : input(std::span<const uint8_t>(data, size)), filter_(Filter()) {
    proc_ = filter_.allocProc();
    if (proc_ == nullptr) Fail("VwAllocProc failed");
    filter_.localUp(&input.object, &stream_, proc_);
    // The routines get the address of this object's counts, so a Session must stay where it was
    // built. An address of 0x00007F12A0001000 goes out as user1 0xA0001000 and user2 0x00007F12.
    uintptr_t p = reinterpret_cast<uintptr_t>(&counts);
    filter_.setUser(static_cast<int32_t>(static_cast<uint32_t>(p)),
                    static_cast<int32_t>(static_cast<uint32_t>(p >> 16 >> 16)), proc_);
    filter_.setSoRtn(SO_BREAK, reinterpret_cast<VwRoutine>(&CountBreak), proc_);
    filter_.setSoRtn(SO_TEXT, reinterpret_cast<VwRoutine>(&CountText), proc_);
    filter_.setSoRtn(SO_TEXT_MORE, reinterpret_cast<VwRoutine>(&CountText), proc_);
    filter_.setSoRtn(SO_FIELDS_BEGIN, reinterpret_cast<VwRoutine>(&CountMark), proc_);
    filter_.setSoRtn(SO_FIELD_DEF, reinterpret_cast<VwRoutine>(&CountField), proc_);
    filter_.setSoRtn(SO_FIELDS_END, reinterpret_cast<VwRoutine>(&CountMark), proc_);
    filter_.setSoRtn(SO_SECTION_KIND, reinterpret_cast<VwRoutine>(&Count18), proc_);
    filter_.setSoRtn(SO_SECTION_DATES, reinterpret_cast<VwRoutine>(&Count99), proc_);
}

Session::~Session() {
    // Receives the input object back from localDown. It hides the member of the same name and is
    // not freed here, since the object belongs to that member. The stream was set up with the proc
    // block, so it goes down before the block is freed.
    InputObject *input = nullptr;
    filter_.localDown(stream_, &input);
    filter_.freeProc(proc_);
}

int16_t Session::Open() { return filter_.streamOpen(stream_, 0, 0, nullptr, proc_); }
int16_t Session::Section() { return filter_.streamSection(stream_, proc_); }
int16_t Session::Read() { return filter_.streamRead(stream_, proc_); }
void Session::Remember() { filter_.getData(&saved_, proc_); }

void Session::Rewind() {
    // Restoring the saved data comes first, because the seek takes only the stream and the proc
    // block and has no position of its own. Remember() must have filled saved_ before.
    filter_.setData(&saved_, proc_);
    filter_.streamSeek(stream_, proc_);
}

uint64_t FloorPass(MemoryInput *input) {
    uint8_t buffer[512];
    uint64_t sum = 0;
    InputObject *object = &input->object;
    // Each pass has to start at byte 0, or a second one would find the input already at its end. A
    // 1300-byte file then gives reads of 512, 512, 276 and 0 bytes.
    object->seek(object, 0, 0);
    for (;;) {
        uint32_t count = 0;
        if (object->read(object, buffer, sizeof buffer, &count) != 0 || count == 0) break;
        for (uint32_t i = 0; i < count; ++i) sum += buffer[i];
    }
    return sum;
}

} // namespace fcbench
