// damage.h: the ways the benchmark damages a file, one way per damaged copy, and which of the
// original file's blocks each leaves touched.
#pragma once

#include <cstdint>
#include <vector>

#include "corpus.h"

namespace fcrecbench {

enum class Damage {
    None,     // the undamaged file, for comparison: recovery must deliver exactly its export
    Truncate, // cut at a random byte
    Zero1,    // 1 %, 3 %, 5 % of the blocks (at least one) zeroed
    Zero3,
    Zero5,
    Random1, // the same shares overwritten with random bytes
    Random3,
    Random5,
    Links,  // old: one record's block link or next-record link changed; new: one record run's count
    Header, // block 0 overwritten with random bytes
    Form,   // the form's first block overwritten with random bytes
};

inline constexpr Damage kAllDamage[] = {Damage::None,  Damage::Truncate, Damage::Zero1,   Damage::Zero3,
                                        Damage::Zero5, Damage::Random1,  Damage::Random3, Damage::Random5,
                                        Damage::Links, Damage::Header,   Damage::Form};

const char *DamageName(Damage damage);

struct Damaged {
    fcw::Bytes bytes;
    std::vector<bool> touched; // per block of the undamaged file: changed or cut off
};

Damaged Apply(const Sample &sample, Damage damage, uint64_t seed);

} // namespace fcrecbench
