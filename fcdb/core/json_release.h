// json_release.h: freeing a JSON value without allocating. nlohmann's destructor first moves a
// container's children into a new vector of their own, so destroying a report when memory has
// run out throws from a destructor and ends the process. Emptied from the leaves up, no
// container holds anything when its destructor runs, and nothing is allocated.
//
// An ordered object (ordered_json, whose members keep their order in a vector of pairs with
// const keys) has one more trap: a new key that makes the vector grow copies every member, and
// the old ones, filled containers among them, are destroyed. Such an object gets its keys
// before any of its containers is filled.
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

// The same for an ordered value. Its members go from the last: erasing one before others moves
// those, and moving a pair with a const key copies the key.
inline void releaseJson(nlohmann::ordered_json &j) noexcept {
    if (j.is_array()) {
        auto &items = j.get_ref<nlohmann::ordered_json::array_t &>();
        while (!items.empty()) {
            releaseJson(items.back());
            items.pop_back();
        }
    } else if (j.is_object()) {
        auto &members = j.get_ref<nlohmann::ordered_json::object_t &>();
        while (!members.empty()) {
            releaseJson(members.back().second);
            members.pop_back();
        }
    }
}

// Releases a value when its scope is left, however it is left: for a value built in a local
// that an exception may abandon half filled.
template <class Json>
class JsonRelease {
public:
    explicit JsonRelease(Json &j) : j_(j) {}
    ~JsonRelease() { releaseJson(j_); }
    JsonRelease(const JsonRelease &) = delete;
    JsonRelease &operator=(const JsonRelease &) = delete;

private:
    Json &j_;
};

} // namespace fcdb
