// form_fields.cpp: counting the form definition's fields, one per item and its continuations.
#include "inspect/form_fields.h"

#include "inspect/file_image.h"
#include "inspect/object_stream.h"

#include "fcformat.h"
#include "fcobjects.h"

namespace fcdb {

int formFieldCount(std::span<const unsigned char> file, const HeaderFacts &h) {
    const long form = h.formBlock;
    if (form < 0 || form >= fileBlocks(file)) return -1;
    int lastBlock = FC_LAST_BLOCK;
    if (h.newVariant) lastBlock = FcDefinitionRunLastBlock(FileImage{file}, static_cast<int32_t>(form));
    ObjectStream s(file, h.newVariant, static_cast<int>(form), FC_FORM_DATA, lastBlock);
    int fields = 0;
    takeFormFields(s, [&](bool) { ++fields; });
    return fields;
}

} // namespace fcdb
