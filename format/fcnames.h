// fcnames.h: the search for the fields' names in the form definition, whose items hold the
// form's layout: a field's name is the run of name-marked characters (and plain spaces between
// them) in its item, and the rest of the item is layout. Header-only, for the filter's field
// definitions and for any reader of the form that must name fields the same way.
//
// The form source is a byte source (fcitems.h) with one more member:
//   bool InForm() const;     false once the stream has left the form definition (its run or
//                            chain has ended)
#pragma once

#include <stdint.h>

#include "fcitems.h"

enum {
    FC_NAME_ITEM_ENDED = -1, // FcNameCursor.length: the name being collected ended with its item
};

// Where the search stands; it carries over from one field to the next: the unconsumed length
// of the current item and the character last taken. Starts zeroed.
struct FcNameCursor {
    int32_t length;
    FcChar c;
};

// Finds the character that starts the next field's name. An item without one still uses up
// the field; a continuation mark carries the search on into the next item for the same field.
// A zero-length item's head is followed by one character all the same, taken against a length
// of 0.
template <typename FormSource>
inline void FcFindNameStart(FormSource &form, FcNameCursor *at) {
    bool newItem = true;
    bool seeking = true;
    while ((at->length > 0 || newItem) && form.InForm()) {
        if (at->length <= 0) {
            at->length = FcTakeShortItemLength(form);
            newItem = false;
        }
        at->c = FcTakeChar(form, &at->length, true);
        FcNameRole role = FcNameRoleOf(at->c);
        if (role == FC_NAME_MARKED) seeking = false;
        if (role == FC_NAME_CONTINUED) {
            newItem = true;
            seeking = true;
        }
        if (!seeking) break;
    }
}

// Collects the name from the character FcFindNameStart stopped at, at most maxLength bytes
// into name (not terminated); returns its length after dropping trailing blanks. Layout
// characters between name-marked ones are passed over, as are control characters and colons.
// Without a name-marked character the item's last character is the name.
template <typename FormSource>
inline int32_t FcCollectName(FormSource &form, FcNameCursor *at, char *name, int32_t maxLength) {
    const int32_t kNoBlank = -1;
    int32_t nameLen = 0;
    int32_t blankAt = kNoBlank;
    while (at->length >= 0 && form.InForm()) {
        uint8_t value = at->c.value;
        if (value != ' ')
            blankAt = kNoBlank;
        else if (blankAt == kNoBlank)
            blankAt = nameLen;
        if (value >= 0x20 && value != ':' && nameLen < maxLength) name[nameLen++] = static_cast<char>(value);

        bool skip = true;
        while (at->length > 0) {
            at->c = FcTakeChar(form, &at->length, true);
            skip = !(FcNameRoleOf(at->c) == FC_NAME_MARKED || (!at->c.attributed && at->c.value == ' '));
            if (!skip) break;
        }
        // The item ended while passing over layout: that ends the name.
        if (skip) at->length = FC_NAME_ITEM_ENDED;
    }
    return blankAt != kNoBlank ? blankAt : nameLen;
}
