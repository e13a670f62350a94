// language_tables.h: the tables the code page detector judges text by, written by make-tables
// (language_tables.cpp) from Debian's word lists and iconv.
#pragma once

#include <cstddef>

namespace fcdb::detect {

// Local symbols of a language's cost table: a word's edge (blanks, punctuation, digits, the
// start and end of a value), a symbol at home in any language (degrees, money, fractions), a
// letter of the language's script that it does not use, a letter of another script or a graphic
// character, then the language's alphabet in order.
inline constexpr int kEdge = 0, kSymbol = 1, kForeign = 2, kAlien = 3, kFirstLetter = 4;

enum class Script { Latin, Greek, Cyrillic, Hebrew };
// Costs are in eighths of a bit: eight times minus the binary logarithm of a probability.
inline constexpr int kCostUnit = 8;

struct Language {
    const char *code; // "fr", "pt-BR"
    const char *name; // "French"
    Script script;
    const char32_t *alphabet; // lower-case letters, ascending
    std::size_t letters;
    // (letters + 4) squared costs, row by row: costs[a * size + b] is the cost of b after a.
    const unsigned char *costs;
    std::size_t size() const { return letters + kFirstLetter; }
};

struct CodePageTable {
    const char *name;      // iconv's name, "CP850"
    const char32_t *upper; // what iconv decodes bytes 0x80 to 0xFF to (U+FFFD where undefined)
    const char32_t *lower; // the same, in lower case
    const int *languages;  // indexes into kLanguages, of the languages the code page served
    std::size_t languageCount;
};

extern const Language kLanguages[];
extern const std::size_t kLanguageCount;
// In order of preference when two read equally well: the first, CP437, is the fallback.
extern const CodePageTable kCodePageTables[];
extern const std::size_t kCodePageCount;
extern const char32_t kSymbols[];
extern const std::size_t kSymbolCount;
extern const char32_t kEdges[];
extern const std::size_t kEdgeCount;

} // namespace fcdb::detect
