// context.cpp: the shared filter library and warnings.
#include "core/context.h"

#include <iostream>

namespace fcdb {

std::shared_ptr<const FilterLibrary> AppContext::filter() {
    // Held through the load, so threads asking at once wait and share one library. If loading
    // throws, filter_ stays empty and the next call tries again.
    std::lock_guard lock(mutex_);
    if (!filter_) filter_ = FilterLibrary::load(locateFilter(filterPath));
    return filter_;
}

std::unique_ptr<FilterSession> AppContext::openDatabase(const std::string &path, SessionObserver *observer) {
    auto lib = filter();
    auto bytes = FileBytes::open(path);
    auto session = std::make_unique<FilterSession>(std::move(lib), std::move(bytes), observer);
    session->open();
    return session;
}

void AppContext::warn(const std::string &text) {
    if (quiet) return;
    // The same mutex as filter(), so warn must not be called while it is held.
    std::lock_guard lock(mutex_);
    std::cerr << "fcdb: warning: " << text << std::endl;
}

} // namespace fcdb
