// context.cpp: the shared filter library, the commands' way into the open service, and warnings.
#include "context/context.h"

#include <iostream>

namespace fcdb {

std::shared_ptr<const FilterLibrary> AppContext::filter() {
    std::lock_guard lock(mutex_);
    if (!filter_) filter_ = FilterLibrary::load(locateFilter(filterPath));
    return filter_;
}

const EncodingOption &AppContext::encodingOption() {
    if (!encodingOption_) encodingOption_ = EncodingOption::parse(encoding);
    return *encodingOption_;
}

OpenRequest AppContext::request(const std::string &path) {
    OpenRequest r;
    r.path = path;
    r.encoding = encodingOption();
    return r;
}

OpenedDatabase AppContext::open(const OpenRequest &request) {
    OpenedDatabase db = openDatabase(filter(), request);
    for (const auto &w : db.warnings) warn(db.name() + ": " + problem(w));
    return db;
}

void AppContext::warn(const std::string &text) {
    if (quiet) return;
    std::lock_guard lock(mutex_);
    std::cerr << "fcdb: warning: " << text << std::endl;
}

} // namespace fcdb
