// convert_plan.h: the functions fcfilter.dask's convert asks fcdb's own convert for.
#pragma once

#include <pybind11/pybind11.h>

namespace fcpy {

// Adds _plan, _discover, _check_options, _summary, _named_as, _kept_why and _export_with to the module.
void registerConvertPlan(pybind11::module_ &m);

} // namespace fcpy
