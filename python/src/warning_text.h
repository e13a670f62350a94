// warning_text.h: fcdb's warnings as Python sees them, each a fcfilter.WarningText (a str with
// its kind, file and block), so that no caller need read the text to know what a warning is.
#pragma once

#include "core/problem.h"

#include <pybind11/pybind11.h>

#include <vector>

namespace fcpy {

pybind11::list warningTexts(const std::vector<fcdb::Problem> &found);

} // namespace fcpy
