// convert_plan.h: the functions fcfilter.dask's convert asks fcdb's own convert for.
#pragma once

#include <pybind11/pybind11.h>

namespace fcpy {

// Adds _plan, _discover and _check_options to the module.
void registerConvertPlan(pybind11::module_ &m);

} // namespace fcpy
