// field_defs.cpp: announcing the database section and describing each field by name and width.
// Names come from the form definition, found by the format's name search (fcnames.h).
#include <string.h>

#include "../interface/so_calls.h"
#include "../input/reader.h"
#include "data_stream.h"
#include "database.h"
#include "fcnames.h"

enum {
    kMaxNameLength = 39,
    kFieldDefType = 12,
    kFieldDefFlags = 1,
    kSectionKindDatabase = 2,
    kDateBaseJulianDay = 2415020, // 31 December 1899
    kSectionDates84 = 84,
};

static bool ChainEnded(const ProcBlock *proc) { return proc->data.curBlock == FC_NO_BLOCK; }

// The data stream as the name search's form source (fcnames.h).
struct FormSource : DataSource {
    bool InForm() const { return proc->data.curBlock <= proc->layout.formLastBlock && !ChainEnded(proc); }
};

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
    FormSource source = {{proc}};
    FcNameCursor form = {};
    // At least one field is described; the count does not wrap, so 32767 means 32768 fields.
    int32_t f = 0;
    do {
        FcFindNameStart(source, &form);
        int32_t nameEnd = FcCollectName(source, &form, record.name, kMaxNameLength);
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
