// columns.h: column names for exports. Every field gets a unique, predictable name: an empty
// name, or one of nothing but "_", ".", "-" and spaces (what the filter delivers for a form item
// without a marked name), becomes "Field N" (N counts from 1), a repeated one gets " 2", " 3"...
// Names are compared without regard to ASCII case, since SQL column names are.
#pragma once

#include <string>
#include <vector>

namespace fcdb {

std::vector<std::string> columnNames(const std::vector<std::string> &fieldNames);

} // namespace fcdb
