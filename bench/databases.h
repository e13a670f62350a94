// databases.h: the databases the benchmarks read, built with the project's writer. Each shape is
// grown to the largest file the format can name (block numbers end at 32767, about 4 MiB), so
// that the figures describe the worst case a host meets.
#pragma once

#include <string>
#include <vector>

#include "fcwriter.h"

namespace fcbench {

enum class Shape {
    Many, // about 30,000 records of a dozen short fields, one block each
    Wide, // a dozen records of hundreds of fields with long multi-line values
};

struct BenchDatabase {
    std::string name; // "many-new", "wide-old", ...
    Shape shape;
    bool newVariant;
    int records;
    int fields;
    fcw::Bytes bytes;
};

const char *ShapeName(Shape shape);

// The shape at its largest size in the given variant.
BenchDatabase MaximalDatabase(Shape shape, bool newVariant);

// All four: both shapes in both variants.
std::vector<BenchDatabase> MaximalDatabases();

// The many shape at its largest, its words' vowels stored as the attributed characters of
// umlauts (CP437's 0x81, 0x84 and 0x94: ü, ä, ö), as European text is: the same values byte for
// byte apart from those, named "accented-new" or "accented-old".
BenchDatabase AccentedDatabase(bool newVariant);

// A smaller database of the shape, for batches of many files: about `blocks` blocks.
BenchDatabase SizedDatabase(Shape shape, bool newVariant, int blocks);

// The smallest useful database: one record of the many shape, for batches where the cost per
// file (opening, creating and flushing the output) is what is measured.
BenchDatabase OneRecordDatabase(bool newVariant);

} // namespace fcbench
