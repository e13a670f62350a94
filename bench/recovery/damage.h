// damage.h: the ways the benchmark damages a file, one way per damaged copy, and which of the
// original file's blocks survive it whole, wherever their bytes now lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corpus.h"

namespace fcrecbench {

// New kinds go at the end: a kind's number seeds its damage, so the older kinds keep their files.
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
    // Damage to the frame: the header's words, the block grid, the transfer.
    VariantBit,             // one bit of the variant byte flipped
    FieldCount,             // new: the header's field count 0, 1, 3, one less than the form's, 5000 or 32767
    RecordCount,            // the header's record count 0 or 100 over
    Prepend,                // 1 to 16 random bytes in front
    Prepend512,             // 512 random bytes in front
    InsertMid,              // 1 to 200 random bytes inserted after the first block
    DeleteMid,              // 1 to 200 bytes taken out after the first block
    TextMode,               // 0x0D inserted before every 0x0A
    TextModeBack,           // every 0x0D before a 0x0A taken out
    Concatenated,           // a second, different database appended
    CopyAscii,              // cut at the first 0x1A
    Padded,                 // 1 to 1024 bytes of 0x1A or of zeros appended
    OneFieldLink,           // old: a one-field file with records of empty values, one next-record link broken
    HeaderLostPrepend,      // the header overwritten with random bytes and 128 to 640 random bytes in front
    ConcatenatedHeaderless, // a second database appended, its header overwritten with random bytes
};

inline constexpr Damage kAllDamage[] = {Damage::None,
                                        Damage::Truncate,
                                        Damage::Zero1,
                                        Damage::Zero3,
                                        Damage::Zero5,
                                        Damage::Random1,
                                        Damage::Random3,
                                        Damage::Random5,
                                        Damage::Links,
                                        Damage::Header,
                                        Damage::Form,
                                        Damage::VariantBit,
                                        Damage::FieldCount,
                                        Damage::RecordCount,
                                        Damage::Prepend,
                                        Damage::Prepend512,
                                        Damage::InsertMid,
                                        Damage::DeleteMid,
                                        Damage::TextMode,
                                        Damage::TextModeBack,
                                        Damage::Concatenated,
                                        Damage::CopyAscii,
                                        Damage::Padded,
                                        Damage::OneFieldLink,
                                        Damage::HeaderLostPrepend,
                                        Damage::ConcatenatedHeaderless};

// The name in the tables ("5% random"), and a short one for the command line ("random5").
const char *DamageName(Damage damage);
const char *DamageKey(Damage damage);
// Whether the kind applies to files of the variant (the header's field count is the new variant's
// only; the one-field file is an old-variant case).
bool Applies(Damage damage, bool newVariant);
// The kind's own sample in place of the common one: the one-field file of empty values.
bool OwnSample(Damage damage);
Sample SampleFor(Damage damage, bool newVariant, uint64_t seed);

struct Damaged {
    fcw::Bytes bytes;
    // Per damaged byte: the original byte it is (unchanged), or -1 for a byte the damage put there.
    std::vector<int32_t> from;
    // Per block of the undamaged file: where its 128 bytes lie, whole and in order, in the damaged
    // file; -1 when any of them was changed, cut off or split from the others. For a text-mode
    // transfer, a block whose bytes were split only by the 0x0D's it inserted counts as whole:
    // undoing the transfer restores it.
    std::vector<int32_t> blockAt;
    // blockAt < 0, for the scoring.
    std::vector<bool> touched;
};

Damaged Apply(const Sample &sample, Damage damage, uint64_t seed);

// Checks the damage functions against what each kind must do to a file; returns what is wrong,
// one line each (none: all well).
std::vector<std::string> SelfCheck(long samples);

} // namespace fcrecbench
