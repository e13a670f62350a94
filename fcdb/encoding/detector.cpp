// detector.cpp: scoring each code page's reading of a text profile, and the choice among them.
#include "encoding/detector.h"

#include "encoding/language_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>

namespace fcdb {

namespace {

using detect::kCodePageCount;
using detect::kCodePageTables;
using detect::kCostUnit;
using detect::kLanguages;

// How many bits better another code page's text must read before it is preferred to the
// fallback's, so that a US file is not read otherwise on slight evidence.
constexpr double kSwitchBits = 12;
// A fallback on a reading that differs from the fallback's in fewer characters than this (a US
// file with a stray graphic character or two) is not worth a warning.
constexpr uint32_t kFewestDiffering = 3;
// A choice whose runner-up reads less than this many bits worse is a close call.
constexpr double kCloseBits = 10;
// Below this many characters outside ASCII a text may be too short to tell.
constexpr std::size_t kFewCharacters = 20;
// Bits of margin that halve the doubt: the letter statistics treat neighbouring pairs as
// independent, which overstates how sure a long text makes them.
constexpr double kBitsPerHalving = 3;
// A pair costing this many bits or more is one the language hardly has; when such pairs make up
// this share of the text's pairs in its best reading, the text reads poorly in every code page.
constexpr int kPoorPairCost = 18 * kCostUnit;
constexpr double kPoorShare = 0.2;
// What a symbol beside a digit costs (pairCost).
constexpr int kSymbolByDigitCost = 0;

// One code page read in one language: each folded byte's symbol in the language's table.
struct Reading {
    int codePage;
    int language;
    uint8_t symbol[256];
};

std::optional<detect::Script> scriptOf(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7)) return detect::Script::Latin;
    if (c >= 0x370 && c <= 0x3FF) return detect::Script::Greek;
    if (c >= 0x400 && c <= 0x4FF) return detect::Script::Cyrillic;
    if (c >= 0x5D0 && c <= 0x5EA) return detect::Script::Hebrew;
    return std::nullopt;
}

// Box-drawing characters and shaded blocks: the lines and frames a DOS form is drawn with.
bool isFrame(char32_t c) { return c >= 0x2500 && c <= 0x259F; }

// A reading's own symbol for a frame, beside the language table's.
constexpr uint8_t kFrame = 0xFF;

uint8_t symbolOf(char32_t c, const detect::Language &lang) {
    if (isFrame(c)) return kFrame;
    for (std::size_t i = 0; i < detect::kEdgeCount; ++i)
        if (detect::kEdges[i] == c) return detect::kEdge;
    for (std::size_t i = 0; i < detect::kSymbolCount; ++i)
        if (detect::kSymbols[i] == c) return detect::kSymbol;
    const char32_t *end = lang.alphabet + lang.letters;
    const char32_t *at = std::lower_bound(lang.alphabet, end, c);
    if (at != end && *at == c) return static_cast<uint8_t>(detect::kFirstLetter + (at - lang.alphabet));
    return scriptOf(c) == lang.script ? detect::kForeign : detect::kAlien;
}

const std::vector<Reading> &readings() {
    static const std::vector<Reading> all = [] {
        std::vector<Reading> v;
        for (std::size_t c = 0; c < kCodePageCount; ++c) {
            const detect::CodePageTable &cp = kCodePageTables[c];
            for (std::size_t k = 0; k < cp.languageCount; ++k) {
                Reading r{static_cast<int>(c), cp.languages[k], {}};
                const detect::Language &lang = kLanguages[r.language];
                for (int b = 0; b < 0x80; ++b)
                    r.symbol[b] = (b >= 'a' && b <= 'z') ? symbolOf(static_cast<char32_t>(b), lang) : detect::kEdge;
                for (int b = 0x80; b < 0x100; ++b) r.symbol[b] = symbolOf(cp.lower[b - 0x80], lang);
                v.push_back(r);
            }
        }
        return v;
    }();
    return all;
}

// The cost of a pair of folded characters (prev << 8 | c) in a reading. A symbol beside a digit
// is how a price, a fraction or a measure reads ("50¢", "12½", "±5"): free, where a letter
// beside a digit costs what it costs at a word's edge.
int pairCost(const Reading &r, uint16_t key) {
    const uint8_t a = static_cast<uint8_t>(key >> 8), b = static_cast<uint8_t>(key & 0xFF);
    uint8_t sa = r.symbol[a], sb = r.symbol[b];
    if ((a == TextProfile::digit() && sb == detect::kSymbol) || (b == TextProfile::digit() && sa == detect::kSymbol))
        return kSymbolByDigitCost;
    const detect::Language &lang = kLanguages[r.language];
    if (sa == kFrame || sb == kFrame) {
        // A run of frames is a form's layout: past its first, each costs what a blank after a
        // blank does. Any other pair reads a frame as a graphic character of another script.
        if (sa == sb) return lang.costs[0];
        if (sa == kFrame) sa = detect::kAlien;
        if (sb == kFrame) sb = detect::kAlien;
    }
    return lang.costs[sa * lang.size() + sb];
}

// Whether a pair is a frame beside a blank, a symbol or another frame: dear in a language's
// terms, but how a form is drawn, not a sign of text in another code page.
bool layoutPair(const Reading &r, uint16_t key) {
    const uint8_t sa = r.symbol[key >> 8], sb = r.symbol[key & 0xFF];
    if (sa != kFrame && sb != kFrame) return false;
    const uint8_t other = sa == kFrame ? sb : sa;
    return other == kFrame || other == detect::kEdge || other == detect::kSymbol;
}

// How many of the text's characters two code pages decode differently.
uint32_t differing(const TextProfile &p, int a, int b) {
    uint32_t n = 0;
    for (int byte = 0x80; byte < 0x100; ++byte)
        if (kCodePageTables[a].upper[byte - 0x80] != kCodePageTables[b].upper[byte - 0x80])
            n += p.timesSeen(static_cast<uint8_t>(byte));
    return n;
}

// Whether two code pages decode every byte of 0x80 and above that the text holds alike.
bool sameText(const TextProfile &p, int a, int b) {
    for (int byte = 0x80; byte < 0x100; ++byte)
        if (p.seen(static_cast<uint8_t>(byte)) &&
            kCodePageTables[a].upper[byte - 0x80] != kCodePageTables[b].upper[byte - 0x80])
            return false;
    return true;
}

} // namespace

std::string confidenceText(double confidence) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", std::floor(confidence * 100) / 100); // 0.999 is not "1.00"
    return buf;
}

std::vector<std::string> detectableCodePages() {
    std::vector<std::string> names;
    for (std::size_t c = 0; c < kCodePageCount; ++c) names.emplace_back(kCodePageTables[c].name);
    return names;
}

EncodingGuess guessEncoding(const TextProfile &profile) {
    EncodingGuess g;
    g.nonAscii = profile.nonAscii();
    if (g.nonAscii == 0) {
        g.codePage = kFallbackCodePage;
        g.asciiOnly = true;
        return g;
    }
    const std::vector<Reading> &all = readings();
    std::vector<uint64_t> cost(all.size(), 0);
    uint64_t pairs = 0;
    for (const uint16_t key : profile.pairs()) {
        const uint64_t n = profile.countOf(key);
        pairs += n;
        for (std::size_t r = 0; r < all.size(); ++r) cost[r] += n * pairCost(all[r], key);
    }
    // Each code page at its best language.
    const std::size_t pages = kCodePageCount;
    std::vector<uint64_t> best(pages, std::numeric_limits<uint64_t>::max());
    std::vector<std::size_t> bestReading(pages, 0);
    for (std::size_t r = 0; r < all.size(); ++r) {
        const auto c = static_cast<std::size_t>(all[r].codePage);
        if (cost[r] < best[c]) {
            best[c] = cost[r];
            bestReading[c] = r;
        }
    }
    // Code pages that read the text alike are one reading: each counts at the best of them.
    std::vector<std::vector<bool>> alike(pages, std::vector<bool>(pages, false));
    for (std::size_t a = 0; a < pages; ++a)
        for (std::size_t b = 0; b < pages; ++b)
            alike[a][b] = sameText(profile, static_cast<int>(a), static_cast<int>(b));
    std::vector<uint64_t> group(best);
    std::vector<std::size_t> groupReading(bestReading);
    for (std::size_t a = 0; a < pages; ++a)
        for (std::size_t b = 0; b < pages; ++b)
            if (alike[a][b] && best[b] < group[a]) {
                group[a] = best[b];
                groupReading[a] = bestReading[b];
            }
    const auto bits = [&](std::size_t c) { return static_cast<double>(group[c]) / kCostUnit; };
    std::size_t top = 0; // ties go to the earlier code page, the fallback first
    for (std::size_t c = 1; c < pages; ++c)
        if (group[c] < group[top]) top = c;
    std::size_t chosen = top;
    bool quiet = false;
    if (alike[top][0]) {
        chosen = 0;
    } else if (bits(0) - bits(top) < kSwitchBits) {
        chosen = 0;
        g.fellBack = true;
        // A stray character or two that another code page reads slightly better: read as
        // before, without a word.
        quiet = differing(profile, static_cast<int>(top), 0) < kFewestDiffering;
    }
    // The runner-up: the best code page whose text differs from the chosen one's.
    std::optional<std::size_t> runner;
    for (std::size_t c = 0; c < pages; ++c) {
        if (c == chosen) continue;
        if (alike[c][chosen]) {
            g.sameText.emplace_back(kCodePageTables[c].name);
            continue;
        }
        if (!runner || group[c] < group[*runner]) runner = c;
    }
    g.codePage = kCodePageTables[chosen].name;
    // The language the chosen code page itself reads best in: the group's best reading may be
    // another code page's that gives the same text (CP862's Hebrew for CP437's frames), whose
    // language the chosen one never served.
    g.language = kLanguages[all[bestReading[chosen]].language].name;
    double margin = std::numeric_limits<double>::infinity();
    if (runner) {
        g.runnerUp = kCodePageTables[*runner].name;
        margin = bits(*runner) - bits(chosen);
        g.confidence = 1.0 / (1.0 + std::exp2(-margin / kBitsPerHalving));
    }
    // How much of the chosen reading the language hardly has.
    uint64_t poor = 0;
    {
        const Reading &r = all[groupReading[chosen]];
        for (const uint16_t key : profile.pairs())
            if (pairCost(r, key) >= kPoorPairCost && !layoutPair(r, key)) poor += profile.countOf(key);
    }
    const std::string tail = "read as " + g.codePage + (g.runnerUp ? ", runner-up " + *g.runnerUp : std::string()) +
                             " (confidence " + confidenceText(g.confidence) + ")";
    if (quiet)
        ;
    else if (g.fellBack)
        g.warning = "not sure of the code page: " + tail + "; give the encoding to choose another";
    else if (runner && margin < kCloseBits && g.nonAscii < kFewCharacters)
        g.warning = "only " + std::to_string(g.nonAscii) + (g.nonAscii == 1 ? " character" : " characters") +
                    " outside ASCII, too few to be sure of the code page: " + tail;
    else if (runner && margin < kCloseBits)
        g.warning = "a close call between code pages: " + tail;
    else if (pairs > 0 && static_cast<double>(poor) >= kPoorShare * static_cast<double>(pairs))
        g.warning = "the text reads poorly in every code page (it may mix several): " + tail;
    return g;
}

} // namespace fcdb
