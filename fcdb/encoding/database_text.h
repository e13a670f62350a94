// database_text.h: one pass over a database's own texts, its form definition (field names and
// the form's other words) and every record's values, read from the file image with the item
// framing and character rules the filter reads them by, gathered into a TextProfile. It reads
// no byte twice and stores no text, so it costs a small part of an export.
#pragma once

#include "core/header.h"
#include "encoding/text_profile.h"

#include <span>

namespace fcdb {

TextProfile profileDatabase(std::span<const unsigned char> file, const HeaderFacts &header);

} // namespace fcdb
