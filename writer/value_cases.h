// value_cases.h: values that the filter's display text cuts or changes, each with the text a
// reader of the data gives with line breaks joined and kept: lengths around the filter's limit
// up to the longest an item holds, with and without attributed characters, line breaks around
// hyphens, control characters. One database of them per variant, for every front end's tests.
#pragma once

#include "fcwriter.h"

#include <string>
#include <vector>

namespace fcw {

struct ValueCase {
    std::string name; // also the record's first value
    Bytes item;       // the second value's content
    std::string joined, kept;
};

std::vector<ValueCase> ValueCases();

// Fields "Case" and "Value", one record per case in ValueCases()'s order.
Database ValueCaseDatabase(bool newVariant);

} // namespace fcw
