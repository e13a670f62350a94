// frame.h: Database.to_pandas().
#pragma once

#include "database.h"

#include <pybind11/pybind11.h>

namespace fcpy {

// Every record as a pandas.DataFrame of str, columns db.columns(). Called with the GIL held; the
// filter reads on a thread of its own, without the GIL, while the str objects are made.
pybind11::object toPandas(Database &db);

} // namespace fcpy
