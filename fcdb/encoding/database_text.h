// database_text.h: one pass over a database's own texts, its form definition (field names and
// the form's other words) and its records' values, read from the file image with the item
// framing and character rules the filter reads them by, gathered into a TextProfile. It reads
// no byte twice and stores no text. Records without a byte of 0x80 and above are passed over
// unread, and the others are read in an order spread over the whole file until the caller is
// sure of the text (asked at kFirstLook characters outside ASCII, and at each doubling), or
// kEnoughCharacters such characters are in the profile (far more than the detector needs), or
// kMostBytes of records are read, so that a large file costs a small part of its export.
#pragma once

#include "inspect/header.h"
#include "encoding/text_profile.h"

#include <functional>
#include <span>

namespace fcdb {

inline constexpr std::size_t kFirstLook = 256;
inline constexpr std::size_t kEnoughCharacters = 4096;
inline constexpr std::size_t kMostBytes = std::size_t{1} << 18;

// sure, when given, tells whether the profile so far settles the question.
TextProfile profileDatabase(std::span<const unsigned char> file, const HeaderFacts &header,
                            const std::function<bool(const TextProfile &)> &sure = {});

} // namespace fcdb
