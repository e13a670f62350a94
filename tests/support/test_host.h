// test_host.h: a host for tests. It serves a file from memory through an InputObject that logs
// every read and seek, installs SO routines that log every call, and drives the filter through
// the routines of the entry table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fcfilter.h"
#include "filter_library.h"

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
    int32_t position = 0;
    int breakCount = 0;

    ProcBlock *proc = nullptr;
    StreamHandle *stream = nullptr;
    const FilterLibrary &lib;
    int32_t user1, user2;

    // Host data after the InputObject's members, as real hosts keep it.
    struct Input {
        InputObject object;
        TestHost *host;
    } input;
};
