// json_release.h: freeing a JSON value without allocating. nlohmann's destructor first moves a
// container's children into a new vector of their own, so destroying a report when memory has
// run out throws from a destructor and ends the process. Emptied from the leaves up, no
// container holds anything when its destructor runs, and nothing is allocated.
#pragma once

#include <nlohmann/json.hpp>

namespace fcdb {

// Leaves j null or an empty container. Recursion goes as deep as the value, which for the
// values fcdb builds itself (reports, info) is a handful of levels.
inline void releaseJson(nlohmann::json &j) noexcept {
    if (j.is_array()) {
        auto &items = j.get_ref<nlohmann::json::array_t &>();
        while (!items.empty()) {
            releaseJson(items.back());
            items.pop_back();
        }
    } else if (j.is_object()) {
        auto &members = j.get_ref<nlohmann::json::object_t &>();
        while (!members.empty()) {
            auto first = members.begin();
            releaseJson(first->second);
            members.erase(first);
        }
    }
}

} // namespace fcdb
