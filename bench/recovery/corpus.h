// corpus.h: the databases recovery is scored on: random shapes of either variant, made with
// the writer, whose every value names its record and field, so that a delivered row tells by
// itself which record it came from (or that it mixes two).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fcwriter.h"

namespace fcrecbench {

// A small deterministic generator: the same seed gives the same files everywhere.
class Random {
public:
    // The seed is mixed first: nearby seeds must not give shifted copies of one sequence.
    explicit Random(uint64_t seed);
    uint64_t next();
    // Uniform in [lo, hi].
    int between(int lo, int hi);
    bool chance(double p);

private:
    uint64_t state_;
};

struct Sample {
    bool newVariant = true;
    int fields = 0;
    fcw::Database database; // what was written
    fcw::Written written;   // the undamaged file and the blocks of every object
    // Old variant: how many of the records are deleted ones (written.deletedBlocks).
    int deleted = 0;
};

// What may differ from the common sample: the tag letters (a second database appended to the
// first must not name its records), a fixed field count, and a share of records of empty values
// (never the first: an old-variant file counts its fields from it).
struct Shape {
    char liveTag = 'R', deletedTag = 'D';
    int fields = 0; // 0: 1 to 16 at random
    double emptyShare = 0;
};

// A database of 1 to 120 records of 1 to 16 fields, values of 1 to 900 characters (some over
// several lines), loose blocks, and in the old variant blocks in shuffled order with deleted
// records left among them. Live record r's value of field f starts with "R<r>.<f>", a deleted
// record's with "D<d>.<f>" (both counted from 0), unless the shape says otherwise.
Sample MakeSample(bool newVariant, uint64_t seed, const Shape &shape = {});

// The deleted records of an old-variant sample as live records of a file of their own, whose
// export is what each of them holds.
fcw::Bytes DeletedAsLive(const Sample &sample);

// Which record a delivered value names: its tag, parsed back.
struct Tag {
    bool valid = false;
    bool deleted = false;
    int record = 0, field = 0;
};
Tag ParseTag(const std::string &value);

} // namespace fcrecbench
