// record_chain.h: how many records an old-variant file's record chain holds, for the warning
// that the header counts fewer.
#pragma once

#include "inspect/header.h"

#include <cstdint>
#include <span>

namespace fcdb {

// Old variant: the records of the chain that starts at the header's first record, each record's
// first block linking to the next; the count ends at a link of -1, a link outside the file or a
// record already counted. 0 for the new variant.
int oldChainRecordCount(std::span<const unsigned char> file, const HeaderFacts &header);

} // namespace fcdb
