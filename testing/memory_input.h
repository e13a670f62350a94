// memory_input.h: the input object of every testing host (the test host of tests/support, the
// careful host beside this file, the bench host): a file held in memory, read by copying from
// the position and sought, from the start only, to an offset inside the file. Positions are
// the filter's signed 32-bit offsets and wrap as they do. What a host adds (checks, a log of
// calls, faults) is its policy's; PlainInput adds nothing, so a read under it costs a copy and
// a count, no more, and the bench's floor stays an honest pass over the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fcfilter.h"

namespace fchost {

// The part of the input a policy sees: the bytes, the position and the calls so far.
struct InputState {
    std::span<const uint8_t> file;
    int32_t position = 0;
    uint64_t reads = 0; // read calls, counted before the policy is asked about each
    uint64_t seeks = 0;

    bool InFile(int32_t offset) const { return offset >= 0 && static_cast<uint64_t>(offset) < file.size(); }
};

// What a read does, as the policy decides before it: deliver bytes or not, and its result.
struct ReadPlan {
    bool deliver = true; // false: nothing is copied, the position stays and the count is 0
    int32_t result = 0;
};

// The plain input. A host's policy derives from it and hides what it changes; every call below
// is made with the state as it stands before the call takes effect, except After*.
struct PlainInput {
    // n: the read's number, from 0.
    ReadPlan BeforeRead(InputState &, void * /*buffer*/, uint32_t /*size*/, uint32_t * /*count*/, uint64_t /*n*/) {
        return {};
    }
    // Bytes written to buffer by a read whose position lies outside the file.
    uint32_t Outside(InputState &, uint8_t * /*buffer*/, uint32_t /*size*/) { return 0; }
    // The count reported for a read that delivered bytes.
    uint32_t Reported(uint32_t delivered, uint32_t /*size*/) { return delivered; }
    void AfterRead(InputState &, int32_t /*at*/, uint32_t /*size*/, uint32_t /*delivered*/, const ReadPlan &) {}
    // Whether a seek succeeds; n: the seek's number, from 0.
    bool SeekAllowed(InputState &s, int32_t origin, int32_t offset, uint64_t /*n*/) {
        return origin == 0 && s.InFile(offset);
    }
    void AfterSeek(InputState &, int32_t /*origin*/, int32_t /*offset*/, bool /*ok*/) {}
};

// The input object itself; object is the first member, so the filter's pointer leads back to
// the whole.
template <typename Policy = PlainInput>
struct MemoryInput {
    InputObject object = {nullptr, &Read, nullptr, &Seek};
    InputState state;
    Policy policy;

    MemoryInput() = default;
    explicit MemoryInput(std::span<const uint8_t> file, Policy p = {}) : policy(p) { state.file = file; }
    MemoryInput(const MemoryInput &) = delete; // the filter holds a pointer to object
    MemoryInput &operator=(const MemoryInput &) = delete;

    static int32_t Read(InputObject *self, void *buffer, uint32_t size, uint32_t *count) {
        auto &in = *reinterpret_cast<MemoryInput *>(self);
        InputState &s = in.state;
        const uint64_t n = s.reads++;
        const ReadPlan plan = in.policy.BeforeRead(s, buffer, size, count, n);
        const int32_t at = s.position;
        uint32_t delivered = 0;
        if (plan.deliver) {
            if (s.InFile(at)) {
                const size_t left = s.file.size() - static_cast<size_t>(at);
                delivered = static_cast<uint32_t>(size < left ? size : left);
                std::memcpy(buffer, s.file.data() + at, delivered);
            } else {
                delivered = in.policy.Outside(s, static_cast<uint8_t *>(buffer), size);
            }
            s.position = static_cast<int32_t>(static_cast<uint32_t>(at) + delivered);
            *count = in.policy.Reported(delivered, size);
        } else {
            *count = 0;
        }
        in.policy.AfterRead(s, at, size, delivered, plan);
        return plan.result;
    }

    static int32_t Seek(InputObject *self, int32_t origin, int32_t offset) {
        auto &in = *reinterpret_cast<MemoryInput *>(self);
        InputState &s = in.state;
        const uint64_t n = s.seeks++;
        const bool ok = in.policy.SeekAllowed(s, origin, offset, n);
        if (ok) s.position = offset;
        in.policy.AfterSeek(s, origin, offset, ok);
        return ok ? 0 : -1;
    }
};

} // namespace fchost
