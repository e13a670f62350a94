// filter_library.h: the filter the build made, loaded once for the unit tests of fcdb's core.
#pragma once

#include "host/plugin.h"

#include <memory>

namespace fcdbtest {

inline std::shared_ptr<const fcdb::FilterLibrary> library() {
    static auto lib = fcdb::FilterLibrary::load(FCFILTER_LIBRARY_PATH);
    return lib;
}

} // namespace fcdbtest
