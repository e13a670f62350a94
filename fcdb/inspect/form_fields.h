// form_fields.h: how many fields a database's form definition defines, by fcdb's own reading of
// it with the format's name search rules: what the warnings compare the delivered fields with.
#pragma once

#include "inspect/header.h"

#include <cstdint>
#include <span>

namespace fcdb {

// How many fields the form definition defines: one per item, where an item whose search for a
// name start carries on into the next item (a continuation mark before any name mark) counts
// together with that next one, and empty items (the zero bytes after the last item) not at all.
// -1 when the header names no form definition inside the file.
int formFieldCount(std::span<const unsigned char> file, const HeaderFacts &header);

} // namespace fcdb
