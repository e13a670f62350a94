// Ready-made databases: the bundled contact-list example, and large regular databases for
// benchmarks and big tests.
#pragma once

#include "fcwriter.h"

namespace fcw {

// A small contact list: twelve fields (names, company, address, phone, email, a multi-line
// note, a value of over 300 characters, a line ending in a hyphen), twelve fictitious records,
// name-marked form items with layout text, and in the new variant a column-spec object.
// Every value of the first record is non-empty, as the old variant needs to count the fields.
Database ContactList(bool newVariant);

// records x fields short values ("r12 f3" style), named "Field 1" onwards; in the new variant
// with a column-spec object giving every field width 12.
Database ManyRecords(bool newVariant, int records, int fields);

// Like ManyRecords, but every value is valueLength characters of words and spaces, starting
// and ending with a visible character (valueLength >= 1).
Database WideRecords(bool newVariant, int records, int fields, int valueLength);

// A file longer than the blocks a block number can name, as a padded file or two run together
// are: ManyRecords(newVariant, records, 3), zeros up to block 32768, then a second copy of that
// database's blocks, whose record runs or chains lie at block 32768 and beyond. A reader gives
// the first copy's records and stops.
Bytes PastTheLastBlock(bool newVariant, int records);

} // namespace fcw
