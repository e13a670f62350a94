// image.h: laying out what recovery found as a new, valid database image: a header that matches,
// the form, the column-spec object when it is whole, and the records in their order.
#pragma once

#include "recover/findings.h"

#include <cstdint>
#include <vector>

namespace fcdb::recovery {

struct ImageRecords {
    std::vector<const std::vector<unsigned char> *> data; // each record's data stream, in order
    bool standIn = false; // data holds no record: the image gets one that gives the fields
};

// The image, or empty when the records do not fit 16-bit block numbers; `fitted` is set to how
// many of the records it holds (the last ones are left out when they do not fit).
std::vector<unsigned char> layOutImage(const Findings &f, const ImageRecords &records, std::size_t &fitted);

// The same image with no records and a header counting 0: a database that holds none.
std::vector<unsigned char> layOutEmpty(const Findings &f);

} // namespace fcdb::recovery
