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

#include <iterator>

#include <nlohmann/json.hpp>

namespace fcdb {

// Leaves j null or an empty container, for nlohmann::json and nlohmann::ordered_json alike.
// Recursion goes as deep as the value, which for the values fcdb builds itself (reports, info)
// is a handful of levels. Members go from the last: in an ordered object erasing one before
// others moves those, and moving a pair with a const key copies the key.
template <class Json>
void releaseJson(Json &j) noexcept {
    if (j.is_array()) {
        auto &items = j.template get_ref<typename Json::array_t &>();
        while (!items.empty()) {
            releaseJson(items.back());
            items.pop_back();
        }
    } else if (j.is_object()) {
        auto &members = j.template get_ref<typename Json::object_t &>();
        while (!members.empty()) {
            const auto last = std::prev(members.end());
            releaseJson(last->second);
            if constexpr (requires { members.pop_back(); })
                members.pop_back();
            else
                members.erase(last);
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
