// field_defs.cpp: announcing the database section and describing each field by name and width.
// Names come from the form definition, whose items hold the form's layout: a field's name is the
// run of name-marked characters (and plain spaces between them) in its item; the rest is layout.
#include <string.h>

#include "../interface/so_calls.h"
#include "../input/reader.h"
#include "data_stream.h"
#include "database.h"

enum {
    kMaxNameLength = 39,
    kFieldDefType = 12,
    kFieldDefFlags = 1,
    kSectionKindDatabase = 2,
    kDateBaseJulianDay = 2415020, // 31 December 1899
    kSectionDates84 = 84,
    kNoBlank = -1,
    kItemEnded = -1, // a length below 0: the name being collected has ended with its item
};

// The form reader's state carries over from one field to the next: the unconsumed length of the
// current item and the character last taken.
struct FormCursor {
    int32_t length;
    DataChar c;
};

static bool ChainEnded(const ProcBlock *proc) { return proc->data.curBlock == FC_NO_BLOCK; }

static bool InForm(const ProcBlock *proc) {
    return proc->data.curBlock <= proc->layout.formLastBlock && !ChainEnded(proc);
}

static bool HasContinuationMark(const DataChar &c) {
    return c.attributed && (c.attr & FC_ATTR_HAS_EXTRA) && (c.extra & FC_EXTRA_CONTINUATION);
}

// Finds the character that starts the next field's name. An item without one still uses up the
// field; a continuation mark carries the search on into the next item for the same field.
static void FindNameStart(ProcBlock *proc, FormCursor *form) {
    bool newItem = true;
    bool seeking = true;
    while ((form->length > 0 || newItem) && InForm(proc)) {
        if (form->length <= 0) {
            form->length = TakeShortItemLength(proc);
            newItem = false;
        }
        form->c = TakeChar(proc, &form->length, true);
        if (form->c.attributed) {
            if (form->c.attr & FC_ATTR_NAME_MARK) seeking = false;
            if (HasContinuationMark(form->c)) {
                newItem = true;
                seeking = true;
            }
        }
        if (!seeking) break;
    }
}

// Collects the name from its first character on; returns its length after dropping trailing
// blanks. Layout characters between name-marked ones are passed over.
static int CollectName(ProcBlock *proc, FormCursor *form, char *name) {
    int nameLen = 0;
    int blankAt = kNoBlank;
    while (form->length >= 0 && InForm(proc)) {
        uint8_t value = form->c.value;
        if (value != ' ')
            blankAt = kNoBlank;
        else if (blankAt == kNoBlank)
            blankAt = nameLen;
        if (value >= 0x20 && value != ':' && nameLen < kMaxNameLength) name[nameLen++] = static_cast<char>(value);

        bool skip = true;
        while (form->length > 0) {
            form->c = TakeChar(proc, &form->length, true);
            if (form->c.attributed) {
                if (form->c.attr & FC_ATTR_NAME_MARK) {
                    skip = false;
                    if (HasContinuationMark(form->c)) skip = true;
                }
            } else if (form->c.value == ' ') {
                skip = false;
            }
            if (!skip) break;
        }
        // The item ended while passing over layout: that ends the name.
        if (skip) form->length = kItemEnded;
    }
    return blankAt != kNoBlank ? blankAt : nameLen;
}

int16_t DescribeFields(ProcBlock *proc) {
    FieldDefRecord record;
    memset(&record, 0, sizeof record);
    proc->guards.recordBounded = 0;

    SoCall18(proc, kSectionKindDatabase, 0, 0);
    SoCall99(proc, kSectionDates84, kDateBaseJulianDay, 1, 0);

    // Without a file the open accepted there are no fields to describe: the section is
    // announced and ends at once, empty, and nothing is read.
    if (!proc->layout.opened) {
        SoCallMark(proc, SO_FIELDS_BEGIN);
        SoCallMark(proc, SO_FIELDS_END);
        return 0;
    }

    StartObject(proc, proc->layout.formBlock * FC_BLOCK_SIZE, FC_FORM_DATA, kLinkThenSeek);
    const uint8_t *width = &proc->layout.widths[0];

    SoCallMark(proc, SO_FIELDS_BEGIN);
    record.size = sizeof record;
    FormCursor form = {};
    // At least one field is described; the count does not wrap, so 32767 means 32768 fields.
    int32_t f = 0;
    do {
        FindNameStart(proc, &form);
        int nameEnd = CollectName(proc, &form, record.name);
        // Once an old-variant form chain has run out, nothing more can be named: this field and
        // every one after it go out with an empty name.
        if (ChainEnded(proc)) nameEnd = 0;
        record.name[nameEnd] = '\0';

        record.width = *width;
        record.type = kFieldDefType;
        record.flags = kFieldDefFlags;
        SoCallFieldDef(proc, &record);

        ++f;
        width = f < kWidthEntries ? &proc->layout.widths[f] : &proc->layout.defaultWidth;
    } while (f <= proc->layout.lastFieldIdx);

    SoCallMark(proc, SO_FIELDS_END);
    SeekInput(proc, proc->savedPos);
    return 0;
}
