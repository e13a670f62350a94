// filter_host.cpp: loading the filter, the in-memory input object and the counting SO routines.
#include "filter_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef FCFILTER_LIBRARY_PATH
#error "FCFILTER_LIBRARY_PATH names the filter library to load"
#endif

namespace fcbench {

namespace {

[[noreturn]] void Fail(const std::string &message) {
    std::fprintf(stderr, "fcbench: %s\n", message.c_str());
    std::exit(2);
}

template <typename Fn>
Fn Slot(VwRoutine *table, int slot) {
    return reinterpret_cast<Fn>(table[slot]);
}

FilterRoutines Load() {
    FilterRoutines r{};
    r.path = FCFILTER_LIBRARY_PATH;
    if (const char *path = std::getenv("FCFILTER_LIBRARY")) r.path = path;
    void *handle = dlopen(r.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) Fail(std::string("cannot load the filter: ") + dlerror());
    auto getRtns = reinterpret_cast<VwGetRtnsFn>(dlsym(handle, "VwGetRtns"));
    if (getRtns == nullptr) Fail(r.path + " exports no VwGetRtns");
    VwRoutine table[FC_ENTRY_SLOTS] = {};
    getRtns(table, FC_ENTRY_SLOTS);
    r.allocProc = Slot<VwAllocProcFn>(table, FC_SLOT_ALLOC_PROC);
    r.freeProc = Slot<VwFreeProcFn>(table, FC_SLOT_FREE_PROC);
    r.localUp = Slot<VwLocalUpFn>(table, FC_SLOT_LOCAL_UP);
    r.localDown = Slot<VwLocalDownFn>(table, FC_SLOT_LOCAL_DOWN);
    r.setUser = Slot<VwSetUserFn>(table, FC_SLOT_SET_USER);
    r.setSoRtn = Slot<VwSetSoRtnFn>(table, FC_SLOT_SET_SO_RTN);
    r.streamOpen = Slot<VwStreamOpenFn>(table, FC_SLOT_STREAM_OPEN);
    r.streamSection = Slot<VwStreamFn>(table, FC_SLOT_STREAM_SECTION);
    r.streamRead = Slot<VwStreamFn>(table, FC_SLOT_STREAM_READ);
    r.streamSeek = Slot<VwStreamFn>(table, FC_SLOT_STREAM_SEEK);
    r.getData = Slot<VwGetDataFn>(table, FC_SLOT_GET_DATA);
    r.setData = Slot<VwSetDataFn>(table, FC_SLOT_SET_DATA);
    if (!r.allocProc || !r.freeProc || !r.localUp || !r.localDown || !r.setUser || !r.setSoRtn || !r.streamOpen ||
        !r.streamSection || !r.streamRead || !r.streamSeek || !r.getData || !r.setData)
        Fail(r.path + " left an entry-table slot empty");
    return r;
}

int32_t ReadMemory(InputObject *self, void *buffer, uint32_t size, uint32_t *count) {
    auto *input = reinterpret_cast<MemoryInput *>(self);
    ++input->reads;
    size_t left = input->position < input->size ? input->size - input->position : 0;
    size_t n = size < left ? size : left;
    std::memcpy(buffer, input->data + input->position, n);
    input->position += n;
    *count = static_cast<uint32_t>(n);
    return 0;
}

int32_t SeekMemory(InputObject *self, int32_t origin, int32_t offset) {
    auto *input = reinterpret_cast<MemoryInput *>(self);
    ++input->seeks;
    if (origin != 0 || offset < 0 || static_cast<size_t>(offset) >= input->size) return -1;
    input->position = static_cast<size_t>(offset);
    return 0;
}

// The SO routines get the Counts through the first host value; a pointer does not fit in one
// 32-bit value, so user1 and user2 carry its two halves.
Counts *CountsOf(int32_t user1, int32_t user2) {
    uintptr_t p = static_cast<uintptr_t>(static_cast<uint32_t>(user1)) |
                  (static_cast<uintptr_t>(static_cast<uint32_t>(user2)) << 16 << 16);
    return reinterpret_cast<Counts *>(p);
}

int16_t CountBreak(int32_t kind, int32_t, int32_t user1, int32_t user2) {
    if (kind != SO_BREAK_RECORD) return SO_BREAK_STOP;
    ++CountsOf(user1, user2)->records;
    return 0;
}

void CountText(const char *, int32_t length, int32_t, int32_t user1, int32_t user2) {
    Counts *c = CountsOf(user1, user2);
    c->textBytes += static_cast<uint64_t>(length);
    ++c->textCalls;
}

void CountField(const void *, int32_t user1, int32_t user2) { ++CountsOf(user1, user2)->fields; }
void CountMark(int32_t user1, int32_t user2) { ++CountsOf(user1, user2)->marks; }
void Count18(int32_t, int32_t, int32_t, int32_t user1, int32_t user2) { ++CountsOf(user1, user2)->marks; }
void Count99(int32_t, int32_t, int32_t, int32_t, int32_t user1, int32_t user2) { ++CountsOf(user1, user2)->marks; }

} // namespace

const FilterRoutines &Filter() {
    static const FilterRoutines routines = Load();
    return routines;
}

void InitMemoryInput(MemoryInput *input, const uint8_t *data, size_t size) {
    *input = {};
    input->object.read = &ReadMemory;
    input->object.seek = &SeekMemory;
    input->data = data;
    input->size = size;
}

Session::Session(const uint8_t *data, size_t size) : filter_(Filter()) {
    InitMemoryInput(&input, data, size);
    proc_ = filter_.allocProc();
    if (proc_ == nullptr) Fail("VwAllocProc failed");
    filter_.localUp(&input.object, &stream_, proc_);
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
    InputObject *input = nullptr;
    filter_.localDown(stream_, &input);
    filter_.freeProc(proc_);
}

int16_t Session::Open() { return filter_.streamOpen(stream_, 0, 0, nullptr, proc_); }
int16_t Session::Section() { return filter_.streamSection(stream_, proc_); }
int16_t Session::Read() { return filter_.streamRead(stream_, proc_); }
void Session::Remember() { filter_.getData(&saved_, proc_); }

void Session::Rewind() {
    filter_.setData(&saved_, proc_);
    filter_.streamSeek(stream_, proc_);
}

uint64_t FloorPass(MemoryInput *input) {
    uint8_t buffer[512];
    uint64_t sum = 0;
    InputObject *object = &input->object;
    object->seek(object, 0, 0);
    for (;;) {
        uint32_t count = 0;
        if (object->read(object, buffer, sizeof buffer, &count) != 0 || count == 0) break;
        for (uint32_t i = 0; i < count; ++i) sum += buffer[i];
    }
    return sum;
}

} // namespace fcbench
