// columns.cpp: unique column names from field names.
#include "core/columns.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace fcdb {

namespace {

std::string folded(const std::string &s) {
    std::string f = s;
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return std::tolower(c); });
    return f;
}

// A form item without a marked name gives the field the item's last character, nearly always
// the underscores, dots or dashes that draw the field's space: that is no name a user gave.
bool namesNothing(const std::string &name) { return name.find_first_not_of("_.- ") == std::string::npos; }

} // namespace

std::vector<std::string> columnNames(const std::vector<std::string> &fieldNames) {
    std::vector<std::string> base;
    base.reserve(fieldNames.size());
    for (std::size_t i = 0; i < fieldNames.size(); ++i)
        base.push_back(namesNothing(fieldNames[i]) ? "Field " + std::to_string(i + 1) : fieldNames[i]);

    // A name given by the file keeps its place over a generated one: "City 2" from the file is
    // never renamed because an earlier "City" repeated.
    std::unordered_set<std::string> given;
    for (const auto &n : base) given.insert(folded(n));

    std::unordered_set<std::string> taken;
    std::vector<std::string> out;
    out.reserve(base.size());
    for (const auto &n : base) {
        if (taken.insert(folded(n)).second) {
            out.push_back(n);
            continue;
        }
        for (int k = 2;; ++k) {
            std::string candidate = n + " " + std::to_string(k);
            const std::string key = folded(candidate);
            if (!given.count(key) && taken.insert(key).second) {
                out.push_back(candidate);
                break;
            }
        }
    }
    return out;
}

} // namespace fcdb
