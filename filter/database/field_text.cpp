// field_text.cpp: turning one record item into display text for the host. Lines of a multi-line
// value are joined (a line break becomes a space, or nothing after a hyphen), blanks around the
// value are dropped, and the value is cut at 1024 characters and sent in pieces of 128.
#include <string.h>

#include <bit>

#include "../interface/so_calls.h"
#include "data_stream.h"
#include "database.h"

enum { kPieceSize = 128 };

static void Store(ProcBlock *proc, int32_t *i, char c) {
    if (*i < kTextMax) proc->text[(*i)++] = c;
}

static void Deliver(ProcBlock *proc, int32_t length) {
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
    int32_t i; // characters stored
    BlankTrack blank;
};

static bool IsVisible(uint8_t c) { return c > 0x20 && c < FC_ATTRIBUTED; }

// How many of the eight bytes at p, from the first, are visible (0x21 to 0x7F): all eight tested
// at once. A byte below 0x21 borrows in the subtraction, which may also mark bytes after it;
// the first marked byte is exact, and only the first is used. On machines whose words do not
// start with their first byte in memory the words are never used.
static int32_t VisiblePrefix8(const uint8_t *p) {
    uint64_t x;
    memcpy(&x, p, sizeof x);
    const uint64_t ones = 0x0101010101010101u;
    const uint64_t high = 0x8080808080808080u;
    uint64_t notVisible = (x | ((x - ones * 0x21) & ~x)) & high;
    return notVisible == 0 ? 8 : std::countr_zero(notVisible) / 8;
}

static constexpr bool kWordsStartWithFirstByte = std::endian::native == std::endian::little;

// Takes the plain characters other than line breaks from bytes, the available bytes that
// BufferedDataBytes offered, at most length of them, in one pass without a call per byte; stops
// at the first byte that starts an attributed character or is a line break, which TakeChar then
// takes. Returns how many bytes it took (and dropped); each costs 1 against the item length. The
// text comes out as TakeChar's character by character handling would make it.
static int32_t TakePlainRun(ProcBlock *proc, const uint8_t *bytes, int32_t available, int32_t length, TextState *s) {
    int32_t n = available < length ? available : length;
    // Locals, not the state through its pointer: the stores into text may alias anything, which
    // would send every member back to memory at every character.
    char *text = proc->text;
    int32_t i = s->i;
    int32_t k = 0;
    // A word: stored as it stands as far as the text has room, the rest passed over. Copied here
    // rather than by a memcpy of its length: words are short, and a library call per word costs
    // more than the bytes.
    auto takeWord = [&]() {
        // Eight bytes at a time while both the bytes and the room last: the whole word of
        // eight is stored, but only its visible prefix is kept (i moves past it alone), so
        // the bytes behind it are overwritten by what follows or lie past the text's end.
        // The eight may reach past the item into the buffered bytes after it, but no more
        // than the item's bytes are taken.
        if (kWordsStartWithFirstByte) {
            int32_t taken = 8;
            while (available - k >= 8 && kTextMax - i >= 8) {
                int32_t visible = VisiblePrefix8(bytes + k);
                taken = visible < n - k ? visible : n - k;
                memcpy(text + i, bytes + k, 8);
                i += taken;
                k += taken;
                if (taken < 8) break;
            }
            if (taken < 8) return; // bytes[k] ends the word, or the item has ended
        }
        int32_t room = kTextMax - i > 0 ? kTextMax - i : 0;
        int32_t limit = n - k < room ? n : k + room;
        while (k < limit && IsVisible(bytes[k])) text[i++] = static_cast<char>(bytes[k++]);
        if (k < limit || k == n) return;
        // The text is full: the rest of the word is passed over.
        if (kWordsStartWithFirstByte) {
            while (n - k >= 8) {
                int32_t visible = VisiblePrefix8(bytes + k);
                k += visible;
                if (visible < 8) break;
            }
        }
        while (k < n && IsVisible(bytes[k])) ++k;
    };
    auto takeVisible = [&](int32_t at) {
        k = at;
        for (;;) {
            takeWord();
            // A single blank between two words is stored and cannot end the value: the next
            // word goes on at once, as the blank's MeetBlank is undone by the visible character.
            if (k + 1 < n && bytes[k] == ' ' && IsVisible(bytes[k + 1])) {
                if (i < kTextMax) text[i++] = ' ';
                ++k;
                continue;
            }
            return k;
        }
    };
    int32_t took = ScanPlainRun(
        bytes, n, &s->blank, takeVisible,
        [&] {
            if (i < kTextMax) text[i++] = ' ';
        },
        [&] { return i; });
    s->i = i;
    DropDataBytes(proc, took);
    return took;
}

// Takes one character the slow way: whatever TakePlainRun left, a line break, an attributed
// character, or the first byte after a block head or a refill.
static void TakeOneChar(ProcBlock *proc, int32_t *length, TextState *s) {
    DataChar c = TakeChar(proc, length);
    if (IsPlainLineBreak(c)) {
        // A line break after a hyphen joins the divided word.
        if (!s->blank.leading && proc->text[s->i - 1] != '-') {
            MeetBlank(&s->blank, s->i);
            Store(proc, &s->i, ' ');
        }
    } else if (c.value > 0x20) {
        Store(proc, &s->i, static_cast<char>(c.value));
        MeetVisible(&s->blank);
    } else if (c.value == 0x20 && !s->blank.leading) {
        MeetBlank(&s->blank, s->i);
        Store(proc, &s->i, ' ');
    }
    // Anything else (blanks before the value, control characters, an attributed line break) is
    // dropped.
}

int16_t PutFieldText(ProcBlock *proc) {
    // The head and the first run of characters usually come from the same buffered bytes,
    // looked up once.
    int32_t available = 0;
    const uint8_t *bytes = BufferedDataBytes(proc, &available);
    int32_t length;
    if (available >= 2) {
        length = static_cast<int16_t>(bytes[0] * 256 + bytes[1]);
        DropDataBytes(proc, 2);
        bytes += 2;
        available -= 2;
    } else {
        length = TakeRecordItemLengthByBytes(proc);
        bytes = BufferedDataBytes(proc, &available);
    }
    TextState s = {0, {0, true, false}};
    while (length > 0) {
        length -= TakePlainRun(proc, bytes, available, length, &s);
        if (length <= 0) break;
        TakeOneChar(proc, &length, &s);
        bytes = BufferedDataBytes(proc, &available);
    }
    int32_t end = ValueEnd(s.blank, s.i);
    proc->text[end] = '\0';
    Deliver(proc, end);
    return 0;
}
