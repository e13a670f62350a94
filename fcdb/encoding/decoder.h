// decoder.h: turns the bytes a file holds into UTF-8. DOS code pages go through iconv, once per
// byte value when the decoder is made for a code page of one byte a character (every DOS code page
// is), and through a table of those 256 answers from then on; "raw" keeps the bytes, except that
// a byte which would make invalid UTF-8 becomes U+FFFD.
// Whatever the input, the result is valid UTF-8. "auto", the default, is resolved to a code page
// from the file's own texts before a decoder is made (encoding/choice.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/record_text.h"

namespace fcdb {

// What --encoding, the Python package and the SQLite module read a file in unless told.
inline constexpr const char *kDefaultEncoding = "auto";
// The code page a text falls back to when the detector is not sure, and "auto" with no file to
// judge by: a file written on a US machine reads as it always did.
inline constexpr const char *kFallbackCodePage = "CP437";

class TextDecoder {
public:
    // encoding: "raw" or any name iconv knows ("CP437", "cp850", "IBM865"...). Throws
    // UsageError for a name iconv does not know. "auto" with no file to judge by reads as
    // CP437, the detector's fallback.
    explicit TextDecoder(std::string encoding = kDefaultEncoding);
    ~TextDecoder();
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;
    TextDecoder(TextDecoder &&other) noexcept;
    TextDecoder &operator=(TextDecoder &&other) noexcept;

    // Not thread-safe: one decoder per thread.
    std::string toUtf8(std::string_view bytes);
    // The same text, appended to out.
    void appendUtf8(std::string &out, std::string_view bytes);
    // Each field of source in UTF-8, appended to out as a field of its own.
    void appendRecord(RecordText &out, const RecordText &source);
    const std::string &encoding() const { return encoding_; }

private:
    // Each byte's UTF-8 (U+FFFD for a byte the code page does not define), at most kMostBytes.
    static constexpr std::size_t kMostBytes = 7;
    static constexpr std::size_t kTabledSlack = 8; // room past a text that appendTabled may write
    struct ByteText {
        uint8_t length = 0;
        char text[kMostBytes] = {};
    };
    struct KeptTable {
        std::array<ByteText, 256> table;
        bool asciiKept;
    };
    bool tableMadeBefore(const std::string &iconvName);
    void rememberTable(const std::string &iconvName);
    bool makeTable();
    template <bool padded>
    char *appendTabled(char *dst, std::string_view bytes) const;
    void appendThroughIconv(std::string &out, std::string_view bytes);

    std::string encoding_;
    void *cd_ = nullptr; // iconv_t; null for raw and for a code page whose table was made before
    bool raw_ = false;
    bool tabled_ = false;
    bool asciiKept_ = false; // the table gives every byte below 0x80 back as it is
    std::array<ByteText, 256> table_{};
};

// Replaces every byte that is not part of a well-formed UTF-8 sequence with U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

// True when every byte of s is below 0x80: such a text is the same in every code page and in
// UTF-8, so it needs no conversion. Tested sixteen (or eight) bytes a step, since values of a thousand
// characters are common.
bool isAscii(std::string_view s);

// Display width (terminal cells) of UTF-8 text, counting one cell per code point except
// combining marks (zero) and wide East Asian characters (two).
std::size_t displayWidth(std::string_view utf8);

} // namespace fcdb
