// form_fields.h: how many fields a database's form definition defines, by fcdb's own reading of
// it with the format's name search rules: what the warnings compare the delivered fields with.
#pragma once

#include "inspect/header.h"

#include "fcitems.h"

#include <cstdint>
#include <span>

namespace fcdb {

// The fields of a form's data stream as formFieldCount counts them, read from `s` (a byte source
// as fcitems.h reads one, with `ended()`): `field(named)` is called as each field's last item
// ends, named when a name mark names it. Recovery reads where each field ends from its source.
template <typename Source, typename OnField>
void takeFormFields(Source &s, OnField field) {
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
        if (!carried) field(named);
    }
    if (carried) field(false);
}

// How many fields the form definition defines: one per item, where an item whose search for a
// name start carries on into the next item (a continuation mark before any name mark) counts
// together with that next one, and empty items (the zero bytes after the last item) not at all.
// -1 when the header names no form definition inside the file.
int formFieldCount(std::span<const unsigned char> file, const HeaderFacts &header);

} // namespace fcdb
