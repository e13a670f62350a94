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

// Where the cleaned text stands while an item is read.
struct TextState {
    int32_t i;       // characters stored
    int32_t blankAt; // where the trailing blanks began, while inBlank
    bool leading;    // nothing visible stored yet
    bool inBlank;
};

// Takes the plain characters other than line breaks that lie in the buffer and in the current
// block, at most length of them, in one pass without a call per byte; stops at the first byte
// that starts an attributed character or is a line break, which TakeChar then takes. Returns how
// many bytes it took; each costs 1 against the item length. The text comes out as TakeChar's
// character by character handling would make it.
static bool IsVisible(uint8_t c)
{
    return c > 0x20 && c < 0x80;
}

static int32_t TakePlainRun(ProcBlock *proc, int32_t length, TextState *s)
{
    int32_t available = 0;
    const uint8_t *bytes = BufferedDataBytes(proc, &available);
    int32_t n = available < length ? available : length;
    // Locals, not the state through its pointer: the stores into text may alias anything, which
    // would send every member back to memory at every character.
    char *text = proc->text;
    int32_t i = s->i;
    int32_t blankAt = s->blankAt;
    bool leading = s->leading;
    bool inBlank = s->inBlank;
    int32_t k = 0;
    while (k < n) {
        uint8_t c = bytes[k];
        if (IsVisible(c)) {
            // A word: stored as it stands as far as the text has room, the rest passed over.
            // Copied in this loop rather than by memcpy: words are short, and a library call
            // per word costs more than the bytes.
            int32_t room = kTextMax - i > 0 ? kTextMax - i : 0;
            int32_t limit = n - k < room ? n : k + room;
            while (k < limit && IsVisible(bytes[k]))
                text[i++] = static_cast<char>(bytes[k++]);
            while (k < n && IsVisible(bytes[k]))
                ++k;
            leading = false;
            inBlank = false;
            continue;
        }
        if (c >= 0x80 || c == kLineBreak)
            break;
        if (c == 0x20 && !leading) {
            if (!inBlank) {
                blankAt = i;
                inBlank = true;
            }
            if (i < kTextMax)
                text[i++] = ' ';
        }
        ++k;
    }
    s->i = i;
    s->blankAt = blankAt;
    s->leading = leading;
    s->inBlank = inBlank;
    DropDataBytes(proc, k);
    return k;
}

// Takes one character the slow way: whatever TakePlainRun left, a line break, an attributed
// character, or the first byte after a block head or a refill.
static void TakeOneChar(ProcBlock *proc, int32_t *length, TextState *s)
{
    DataChar c = TakeChar(proc, length);
    if (IsPlainLineBreak(c)) {
        // A line break after a hyphen joins the divided word.
        if (!s->leading && proc->text[s->i - 1] != '-') {
            if (!s->inBlank) {
                s->blankAt = s->i;
                s->inBlank = true;
            }
            Store(proc, &s->i, ' ');
        }
    } else if (c.value > 0x20) {
        Store(proc, &s->i, static_cast<char>(c.value));
        s->leading = false;
        s->inBlank = false;
    } else if (c.value == 0x20 && !s->leading) {
        if (!s->inBlank) {
            s->blankAt = s->i;
            s->inBlank = true;
        }
        Store(proc, &s->i, ' ');
    }
    // Anything else (blanks before the value, control characters, an attributed line break) is
    // dropped.
}

int16_t PutFieldText(ProcBlock *proc)
{
    int32_t length = TakeRecordItemLength(proc);
    TextState s = {0, 0, true, false};
    while (length > 0) {
        length -= TakePlainRun(proc, length, &s);
        if (length > 0)
            TakeOneChar(proc, &length, &s);
    }
    int32_t end = s.inBlank && s.blankAt < kTextMax ? s.blankAt : s.i;
    proc->text[end] = '\0';
    Deliver(proc, end);
    return 0;
}
