// test_host.h: a host for tests. It serves a file from memory through the testing hosts' input
// object (memory_input.h) with a policy that logs every read and seek and can make them fail,
// installs SO routines that log every call, and drives the filter through the routines of the
// entry table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fcfilter.h"
#include "filter_library.h"
#include "memory_input.h"

// One call the filter made to the host, in order.
struct HostCall {
    HostCall() = default;
    explicit HostCall(int k) : kind(static_cast<Kind>(k)) {}
    enum Kind { Read, Seek, Break, Text, TextMore, FieldsBegin, FieldDef, FieldsEnd, Section18, Section99 };
    Kind kind = Read;
    int32_t a = 0, b = 0, c = 0, d = 0; // Read: size, offset, count; Seek: origin, offset, result;
                                        // Break: kind, position, answer; Text: length, more
    std::string text;                   // Text pieces; FieldDef: the name
    FieldDefRecord def = {};            // FieldDef: the record as passed
    int32_t user1 = 0, user2 = 0;
};

struct FieldSeen {
    std::string name;
    uint32_t width;
    bool operator==(const FieldSeen &) const = default;
};

class TestHost;

// The test host's input: the file the host holds at the time of each call (a test may change or
// replace it between calls), every call logged, and the faults the host's hooks ask for.
struct TestInput : fchost::PlainInput {
    TestHost *host = nullptr;
    fchost::ReadPlan BeforeRead(fchost::InputState &s, void *buffer, uint32_t size, uint32_t *count, uint64_t n);
    uint32_t Outside(fchost::InputState &s, uint8_t *buffer, uint32_t size);
    uint32_t Reported(uint32_t delivered, uint32_t size);
    void AfterRead(fchost::InputState &s, int32_t at, uint32_t size, uint32_t delivered, const fchost::ReadPlan &plan);
    bool SeekAllowed(fchost::InputState &s, int32_t origin, int32_t offset, uint64_t n);
    void AfterSeek(fchost::InputState &s, int32_t origin, int32_t offset, bool ok);
};

class TestHost {
public:
    explicit TestHost(std::vector<uint8_t> file);
    ~TestHost();
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    // Lifecycle as a host performs it; the constructor does alloc, local-up, SO routines and
    // user values, the destructor local-down and free.
    int16_t Open(void *openInfo = nullptr);
    void Section();
    // Reads until the break routine answers 1. By default the answer is 1 at the first kind-2
    // break and 0 otherwise.
    void Read();
    int16_t ReadRecord(int32_t position);
    int16_t Tell();
    int16_t Seek();
    SaveData GetData();
    void SetData(const SaveData &data);

    // What the host saw.
    std::vector<FieldSeen> Fields() const;
    std::vector<std::vector<std::string>> Records() const; // field texts per kind-5 break
    std::vector<int32_t> BreakPositions(int kind = SO_BREAK_RECORD) const;
    std::vector<HostCall> CallsOf(HostCall::Kind kind) const;
    std::vector<HostCall> InputCalls() const { return CallsOf(HostCall::Read); }
    int64_t BytesRead() const;
    void ClearCalls() { calls.clear(); }

    // Input behaviour for fault tests.
    std::function<int16_t(int32_t kind, int32_t position, int breakNumber)> answer;
    std::function<bool(int32_t offset, uint32_t size)> failRead;             // true: the read fails
    std::function<uint32_t(uint32_t delivered, uint32_t size)> inflateCount; // what the read reports
    std::function<bool(int32_t offset)> failSeek;                            // true: the seek fails
    // A host over an input without bounds: seeks succeed at every offset, negative ones too, and
    // outside the file a read delivers the whole size asked for, every byte outsideByte.
    bool seekAnywhere = false;
    uint8_t outsideByte = 0;

    std::vector<HostCall> calls;
    std::vector<uint8_t> file;
    int breakCount = 0;

    ProcBlock *proc = nullptr;
    StreamHandle *stream = nullptr;
    const FilterLibrary &lib;
    int32_t user1, user2;

    // Host data after the InputObject's members, as real hosts keep it.
    fchost::MemoryInput<TestInput> input;
};
