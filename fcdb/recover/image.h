// image.h: laying out what recovery found as a new, valid database image: a header that matches,
// the form, the column-spec object when it is whole, and the records in their order.
#pragma once

#include "recover/findings.h"

#include <cstdint>
#include <vector>

namespace fcdb::recovery {

struct ImageRecords {
    std::vector<const Object *> records; // in output order
    bool standIn = false;                // records is empty: the image gets one record that gives the fields
};

struct Image {
    // The image; empty when sameAsInput, or when not even one record fits 16-bit block numbers.
    std::vector<unsigned char> bytes;
    // The image would be the input byte for byte (an undamaged file whose objects lie in the
    // order the image gives them): the input itself serves as the image, and bytes is empty.
    bool sameAsInput = false;
    // How many of the records it holds: the last ones are left out when they do not fit.
    std::size_t fitted = 0;
    bool made() const { return sameAsInput || !bytes.empty(); }
};

Image layOutImage(const Findings &f, const ImageRecords &records);

// The same image with no records and a header counting 0: a database that holds none.
std::vector<unsigned char> layOutEmpty(const Findings &f);

} // namespace fcdb::recovery
