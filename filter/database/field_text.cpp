// field_text.cpp: turning one record item into display text for the host. Lines of a multi-line
// value are joined (a line break becomes a space, or nothing after a hyphen), blanks around the
// value are dropped, and the value is cut at 1024 characters and sent in pieces of 128.
#include "../host/so_calls.h"
#include "data_stream.h"
#include "database.h"

enum { kPieceSize = 128 };

static void Store(ProcBlock *proc, int32_t *i, char c)
{
    if (*i < kTextMax)
        proc->text[(*i)++] = c;
}

static void Deliver(ProcBlock *proc, int32_t length)
{
    if (length <= kPieceSize) {
        SoCallText(proc, SO_TEXT, proc->text, length, 0);
        return;
    }
    SoCallText(proc, SO_TEXT, proc->text, kPieceSize, 1);
    for (int32_t offset = kPieceSize; offset < length; offset += kPieceSize) {
        int32_t rest = length - offset;
        if (rest > kPieceSize)
            SoCallText(proc, SO_TEXT_MORE, proc->text + offset, kPieceSize, 1);
        else
            SoCallText(proc, SO_TEXT_MORE, proc->text + offset, rest, 0);
    }
}

int16_t PutFieldText(ProcBlock *proc)
{
    int32_t length = TakeRecordItemLength(proc);
    int32_t i = 0;
    int32_t blankAt = 0;
    bool leading = true;
    bool inBlank = false;
    while (length > 0) {
        DataChar c = TakeChar(proc, &length);
        if (IsPlainLineBreak(c)) {
            // A line break after a hyphen joins the divided word.
            if (!leading && proc->text[i - 1] != '-') {
                if (!inBlank) {
                    blankAt = i;
                    inBlank = true;
                }
                Store(proc, &i, ' ');
            }
        } else if (c.value > 0x20) {
            Store(proc, &i, static_cast<char>(c.value));
            leading = false;
            inBlank = false;
        } else if (c.value == 0x20 && !leading) {
            if (!inBlank) {
                blankAt = i;
                inBlank = true;
            }
            Store(proc, &i, ' ');
        }
        // Anything else (blanks before the value, control characters, an attributed line
        // break) is dropped.
    }
    int32_t end = inBlank && blankAt < kTextMax ? blankAt : i;
    proc->text[end] = '\0';
    Deliver(proc, end);
    return 0;
}
