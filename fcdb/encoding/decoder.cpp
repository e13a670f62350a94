// decoder.cpp: code page to UTF-8 through iconv (or through the table of its answers for each
// byte), and the UTF-8 checks behind the promise that fcdb never writes invalid UTF-8.
#include "encoding/decoder.h"

#include "core/error.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <memory>
#include <new>
#include <vector>

namespace fcdb {

namespace {

constexpr const char *kReplacement = "\xEF\xBF\xBD"; // U+FFFD

std::string lowered(const std::string &name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

bool isRaw(const std::string &name) { return lowered(name) == "raw"; }

// Length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 0;
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

char32_t decodeAt(std::string_view s, std::size_t i, std::size_t n) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    switch (n) {
    case 1: return b(i);
    case 2: return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
    case 3: return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    default: return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    }
}

int codePointWidth(char32_t c) {
    if (c == 0) return 0;
    if ((c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
        (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B || c == 0x200C || c == 0x200D)
        return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
        (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
        (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

} // namespace

std::string sanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = sequenceLength(s, i);
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::size_t displayWidth(std::string_view s) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = sequenceLength(s, i);
        if (n == 0) {
            ++width; // shown as U+FFFD
            ++i;
            continue;
        }
        width += static_cast<std::size_t>(codePointWidth(decodeAt(s, i, n)));
        i += n;
    }
    return width;
}

TextDecoder::TextDecoder(std::string encoding) : encoding_(std::move(encoding)) {
    if (isRaw(encoding_)) {
        raw_ = true;
        return;
    }
    const std::string iconvName = lowered(encoding_) == "auto" ? kFallbackCodePage : encoding_;
    if (tableMadeBefore(iconvName)) return;
    iconv_t cd = iconv_open("UTF-8", iconvName.c_str());
    // Only EINVAL says the code page is unknown; the converter can also fail to be made. The C
    // library answers EINVAL as well when memory or a descriptor ran out while it loaded the
    // code page's tables: a second attempt tells the two apart (unless the lack persists).
    if (cd == reinterpret_cast<iconv_t>(-1) && errno == EINVAL) cd = iconv_open("UTF-8", iconvName.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1) && errno == ENOMEM) throw std::bad_alloc();
    if (cd == reinterpret_cast<iconv_t>(-1) && errno != EINVAL)
        throw FileError::system(FileSide::Other, "the converter from " + encoding_, errno);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw UsageError("unknown encoding '" + encoding_ + "' (try CP437, CP850, CP865 or raw; `iconv -l` lists all)");
    cd_ = cd;
    tabled_ = makeTable();
    if (tabled_) rememberTable(iconvName);
}

// A code page's table is made once per process, not once per decoder: convert and the Python
// package make a decoder for every file, and each table is 256 calls of iconv (more than a small
// file's whole export), besides the converter's opening, which the C library serialises. A
// decoder of a code page met before takes the table and needs no converter. The same name
// always gives iconv the same converter.
namespace {
struct MadeTables {
    std::mutex lock;
    std::vector<std::pair<std::string, std::shared_ptr<const void>>> tables;
};
MadeTables &madeTables() {
    static MadeTables made;
    return made;
}
} // namespace

bool TextDecoder::tableMadeBefore(const std::string &iconvName) {
    MadeTables &made = madeTables();
    const std::lock_guard<std::mutex> hold(made.lock);
    for (const auto &[name, table] : made.tables)
        if (name == iconvName) {
            const auto &kept = *static_cast<const KeptTable *>(table.get());
            table_ = kept.table;
            asciiKept_ = kept.asciiKept;
            tabled_ = true;
            return true;
        }
    return false;
}

void TextDecoder::rememberTable(const std::string &iconvName) {
    MadeTables &made = madeTables();
    auto kept = std::make_shared<KeptTable>(KeptTable{table_, asciiKept_});
    const std::lock_guard<std::mutex> hold(made.lock);
    // Bounded: a process meets few code pages, but a long-lived one may be handed any name.
    if (made.tables.size() < 64) made.tables.emplace_back(iconvName, std::move(kept));
}

// Asks iconv for each byte value alone. A code page in which every byte is a character of its
// own (or no character: U+FFFD) converts a text byte by byte to exactly what iconv gives for the
// whole, so the table stands in for it; a byte that starts a longer sequence (a code page of
// several bytes a character), or one that converts to nothing (a shift of a stateful encoding),
// leaves the text to iconv. Each answer is checked as UTF-8 once here, not in every text.
bool TextDecoder::makeTable() {
    auto cd = static_cast<iconv_t>(cd_);
    for (int b = 0; b < 256; ++b) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char byte = static_cast<char>(b);
        char *in = &byte;
        std::size_t inLeft = 1;
        char converted[16];
        char *dst = converted;
        std::size_t outLeft = sizeof converted;
        std::string text;
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1)) {
            // A stateful encoding may hold the byte back until the end of the input.
            iconv(cd, nullptr, nullptr, &dst, &outLeft);
            text = sanitizeUtf8(std::string_view(converted, static_cast<std::size_t>(dst - converted)));
        } else if (errno == EILSEQ) {
            text = kReplacement;
        } else {
            return false; // EINVAL: the byte begins a sequence of several; E2BIG: a long answer
        }
        if (text.empty() || text.size() > kMostBytes) return false;
        table_[static_cast<std::size_t>(b)].length = static_cast<uint8_t>(text.size());
        std::memcpy(table_[static_cast<std::size_t>(b)].text, text.data(), text.size());
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    asciiKept_ = true;
    for (int b = 0; b < 0x80; ++b) {
        const ByteText &t = table_[static_cast<std::size_t>(b)];
        if (t.length != 1 || t.text[0] != static_cast<char>(b)) asciiKept_ = false;
    }
    return true;
}

TextDecoder::~TextDecoder() {
    if (cd_) iconv_close(static_cast<iconv_t>(cd_));
}

TextDecoder::TextDecoder(TextDecoder &&other) noexcept
    : encoding_(std::move(other.encoding_)), cd_(other.cd_), raw_(other.raw_), tabled_(other.tabled_),
      asciiKept_(other.asciiKept_), table_(other.table_) {
    other.cd_ = nullptr;
}

TextDecoder &TextDecoder::operator=(TextDecoder &&other) noexcept {
    if (this != &other) {
        if (cd_) iconv_close(static_cast<iconv_t>(cd_));
        encoding_ = std::move(other.encoding_);
        cd_ = other.cd_;
        raw_ = other.raw_;
        tabled_ = other.tabled_;
        asciiKept_ = other.asciiKept_;
        table_ = other.table_;
        other.cd_ = nullptr;
    }
    return *this;
}

std::string TextDecoder::toUtf8(std::string_view bytes) {
    std::string out;
    appendUtf8(out, bytes);
    return out;
}

void TextDecoder::appendUtf8(std::string &out, std::string_view bytes) {
    if (raw_) {
        out += sanitizeUtf8(bytes);
        return;
    }
    // ASCII is the same in every code page the decoder is made for and in UTF-8.
    if (isAscii(bytes)) {
        out.append(bytes);
        return;
    }
    if (!tabled_) {
        appendThroughIconv(out, bytes);
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + bytes.size() * kMostBytes + kTabledSlack);
    char *dst = appendTabled<false>(out.data() + start, bytes);
    out.resize(static_cast<std::size_t>(dst - out.data()));
}

void TextDecoder::appendRecord(RecordText &out, const RecordText &source) {
    if (!tabled_ || !asciiKept_) {
        std::string utf8;
        for (std::size_t i = 0; i < source.size(); ++i) {
            utf8.clear();
            appendUtf8(utf8, source[i]);
            out.append(utf8);
        }
        return;
    }
    const std::string_view text = source.text();
    char *dst = out.reserveInPlace(text.size() * kMostBytes + kTabledSlack, source.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const std::size_t to = source.end(i);
        dst = appendTabled<true>(dst, std::string_view(text.data() + from, to - from));
        out.endField(dst);
        from = to;
    }
}

// Writes the text of bytes through the table at dst, which has room for kMostBytes a byte and
// kTabledSlack more; returns the end. Where the table keeps ASCII as it is, a run of it is copied
// eight bytes a step (the bytes stored past the run are overwritten by what follows), and only
// the other bytes are looked up; a slot is copied whole and the text moves on by its length.
// padded: eight bytes may be read from anywhere in bytes (a record's text has that slack past
// its end), so that the last bytes of a value are taken a word at a time too.
template <bool padded>
char *TextDecoder::appendTabled(char *dst, std::string_view bytes) const {
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    const bool words = asciiKept_ && std::endian::native == std::endian::little;
    while (p < end) {
        if (words && (padded || end - p >= 8)) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            std::memcpy(dst, &word, sizeof word);
            uint64_t high = word & 0x8080808080808080u;
            const std::ptrdiff_t left = end - p;
            if (padded && left < 8) high |= uint64_t{0x80} << (8 * left);
            const int plain = high == 0 ? 8 : std::countr_zero(high) / 8;
            p += plain;
            dst += plain;
            if (plain == 8 || p == end) continue;
        }
        const ByteText &t = table_[static_cast<unsigned char>(*p++)];
        std::memcpy(dst, t.text, kMostBytes);
        dst += t.length;
    }
    return dst;
}

void TextDecoder::appendThroughIconv(std::string &result, std::string_view bytes) {
    auto cd = static_cast<iconv_t>(cd_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(bytes.size() * 4 + 16);
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    char *dst = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            const std::size_t used = static_cast<std::size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // A byte the code page does not define (EILSEQ), or a cut multi-byte sequence (EINVAL).
        const std::size_t used = static_cast<std::size_t>(dst - out.data());
        if (outLeft < 3) {
            out.resize(out.size() + 16);
            dst = out.data() + used;
            outLeft = out.size() - used;
        }
        std::copy(kReplacement, kReplacement + 3, dst);
        dst += 3;
        outLeft -= 3;
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    result += sanitizeUtf8(out);
}

bool isAscii(std::string_view s) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step: the byte mask is their high bits.
    for (; i + 16 <= s.size(); i += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s.data() + i))) != 0) return false;
    if (i < s.size() && s.size() >= 16) // the last sixteen, overlapping bytes already tested
        return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s.data() + s.size() - 16))) == 0;
#endif
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, s.data() + i, sizeof word);
        if (word & 0x8080808080808080u) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

} // namespace fcdb
