// form_fields.cpp: counting the form definition's fields, one per item and its continuations.
#include "inspect/form_fields.h"

#include "inspect/file_image.h"
#include "inspect/object_stream.h"

#include "fcformat.h"
#include "fcitems.h"
#include "fcobjects.h"

namespace fcdb {

int formFieldCount(std::span<const unsigned char> file, const HeaderFacts &h) {
    const long form = h.formBlock;
    if (form < 0 || form >= fileBlocks(file)) return -1;
    int lastBlock = FC_LAST_BLOCK;
    if (h.newVariant) lastBlock = FcDefinitionRunLastBlock(FileImage{file}, static_cast<int32_t>(form));
    ObjectStream s(file, h.newVariant, static_cast<int>(form), FC_FORM_DATA, lastBlock);
    int fields = 0;
    bool carried = false; // the last item's search for a name carries on into this one
    while (!s.ended()) {
        int32_t length = FcTakeShortItemLength(s);
        if (s.ended()) break;
        if (length == 0) continue;
        bool named = false, continues = false;
        while (length > 0 && !s.ended()) {
            const FcNameRole role = FcNameRoleOf(FcTakeChar(s, &length));
            if (named) continue;
            // As the name search takes them: a continuation before the name mark carries the
            // search into the next item; the name mark ends it.
            if (role == FC_NAME_CONTINUED)
                continues = true;
            else if (role == FC_NAME_MARKED)
                named = true;
        }
        carried = !named && continues;
        if (!carried) ++fields;
    }
    return fields + (carried ? 1 : 0);
}

} // namespace fcdb
