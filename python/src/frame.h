// frame.h: Database.to_pandas().
#pragma once

#include "database.h"

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace fcpy {

// The records as a pandas.DataFrame of str: the first nrows (every one when nullopt), the
// columns of db.columns() at the positions in columns (ascending; every column when nullopt).
// Called with the GIL held; the filter reads on a thread of its own, without the GIL, while the
// str objects are made. Throws std::logic_error (ValueError) when db is closed meanwhile.
pybind11::object toPandas(Database &db, std::optional<std::size_t> nrows,
                          const std::optional<std::vector<std::size_t>> &columns);

} // namespace fcpy
