// bench_words.cpp: reading the word lists, folding Greek to the unaccented letters of its DOS
// code page, and encoding words with iconv.
#include "bench_words.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fcbench {

namespace {

// The flag decides how loadWords treats the file: a hunspell dictionary names its charset in a
// companion .aff file, opens with a count and carries affix flags after its words, while the other
// lists are taken as one plain word a line.
struct Source {
    const char *path;
    bool hunspell;
};

const std::map<std::string, Source> &sources() {
    static const std::map<std::string, Source> s = {
        {"de", {"/usr/share/dict/ngerman", false}},
        {"fr", {"/usr/share/dict/french", false}},
        {"es", {"/usr/share/dict/spanish", false}},
        {"it", {"/usr/share/dict/italian", false}},
        {"pt", {"/usr/share/dict/portuguese", false}},
        {"pt-BR", {"/usr/share/dict/brazilian", false}},
        {"nl", {"/usr/share/dict/dutch", false}},
        {"ca", {"/usr/share/dict/catalan", false}},
        {"da", {"/usr/share/dict/danish", false}},
        {"nb", {"/usr/share/dict/bokmaal", false}},
        {"sv", {"/usr/share/dict/swedish", false}},
        {"is", {"/usr/share/hunspell/is_IS.dic", true}},
        {"pl", {"/usr/share/dict/polish", false}},
        {"cs", {"/usr/share/hunspell/cs_CZ.dic", true}},
        {"sk", {"/usr/share/hunspell/sk_SK.dic", true}},
        {"hu", {"/usr/share/hunspell/hu_HU.dic", true}},
        {"sl", {"/usr/share/hunspell/sl_SI.dic", true}},
        {"hr", {"/usr/share/hunspell/hr_HR.dic", true}},
        {"ru", {"/usr/share/hunspell/ru_RU.dic", true}},
        {"bg", {"/usr/share/dict/bulgarian", false}},
        {"uk", {"/usr/share/dict/ukrainian", false}},
        {"el", {"/usr/share/hunspell/el_GR.dic", true}},
        {"tr", {"/usr/share/hunspell/tr_TR.dic", true}},
        {"he", {"/usr/share/hunspell/he_IL.dic", true}},
        {"en", {"/usr/share/dict/american-english", false}},
    };
    return s;
}

// Converts the whole text in one iconv call, opening and closing a descriptor each time. A charset
// name iconv does not know throws, while text that cannot be converted gives nullopt, so callers
// can drop a single word and go on. Empty text gives an empty string, not nullopt.
std::optional<std::string> convert(const std::string &from, const std::string &to, const std::string &text) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv knows no " + from + " or " + to);
    // Four output bytes for each input byte cover the widest growth used here, ASCII to UTF-32LE,
    // where 1 byte becomes 4.
    std::string out(text.size() * 4 + 8, '\0');
    char *in = const_cast<char *>(text.data());
    std::size_t inLeft = text.size(), outLeft = out.size();
    char *dst = out.data();
    const std::size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // On success iconv returns the number of irreversible conversions, not a length, so only 0
    // means an exact result.
    if (r == static_cast<std::size_t>(-1) || r > 0) return std::nullopt; // not held, or only approximately
    // outLeft is the unused tail: "é" is 2 bytes of UTF-8, so the buffer is 16; CP850 takes 1, 15
    // are left and the size becomes 1.
    out.resize(out.size() - outLeft);
    return out;
}

bool validUtf8(const std::string &s) { return convert("UTF-8", "UTF-32LE", s).has_value(); }

// Text that is not valid UTF-8 comes back empty, just as empty text does.
std::u32string toWide(const std::string &utf8) {
    const auto w = convert("UTF-8", "UTF-32LE", utf8).value_or("");
    std::u32string out;
    // Joins four bytes, lowest first: B1 03 00 00 becomes 0x3B1, α. The unsigned casts keep bytes
    // from 0x80 up from being sign-extended into the higher bits.
    for (std::size_t i = 0; i + 4 <= w.size(); i += 4)
        out += static_cast<char32_t>(static_cast<unsigned char>(w[i]) | static_cast<unsigned char>(w[i + 1]) << 8 |
                                     static_cast<unsigned char>(w[i + 2]) << 16 |
                                     static_cast<unsigned char>(w[i + 3]) << 24);
    return out;
}

std::string fromWide(const std::u32string &w) {
    std::string bytes;
    for (const char32_t c : w)
        for (int k = 0; k < 4; ++k) bytes += static_cast<char>((c >> (8 * k)) & 0xFF);
    return convert("UTF-32LE", "UTF-8", bytes).value_or("");
}

// Created once and kept for the whole run; passing it to towupper_l makes capitals independent of
// the locale the process runs in.
locale_t utf8Locale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// The Greek DOS code page has no accented letters.
char32_t unaccentedGreek(char32_t c) {
    // Capitals map to capitals and small letters to small ones; a character not listed passes
    // through unchanged.
    static const std::map<char32_t, char32_t> m = {
        {U'ά', U'α'}, {U'έ', U'ε'}, {U'ή', U'η'}, {U'ί', U'ι'}, {U'ό', U'ο'}, {U'ύ', U'υ'}, {U'ώ', U'ω'},
        {U'ϊ', U'ι'}, {U'ϋ', U'υ'}, {U'ΐ', U'ι'}, {U'ΰ', U'υ'}, {U'Ά', U'Α'}, {U'Έ', U'Ε'}, {U'Ή', U'Η'},
        {U'Ί', U'Ι'}, {U'Ό', U'Ο'}, {U'Ύ', U'Υ'}, {U'Ώ', U'Ω'}, {U'Ϊ', U'Ι'}, {U'Ϋ', U'Υ'}};
    const auto it = m.find(c);
    return it == m.end() ? c : it->second;
}

// Replaces the last four characters of the path, so it must end in an extension such as ".dic".
// Without a readable .aff file or a SET line the answer is UTF-8.
std::string hunspellCharset(const std::string &dic) {
    std::ifstream aff(dic.substr(0, dic.size() - 4) + ".aff");
    for (std::string line; std::getline(aff, line);)
        if (line.rfind("SET ", 0) == 0) {
            // Trailing blanks or a carriage return would become part of the name handed to
            // iconv_open, and convert would throw.
            std::string name = line.substr(4);
            while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
            return name;
        }
    return "UTF-8";
}

} // namespace

// Each language code must be a key of sources(), or loadWords returns no words for it.
std::vector<std::pair<std::string, std::string>> servedLanguages() {
    return {
        {"CP437", "en"},    {"CP437", "de"}, {"CP437", "fr"}, {"CP437", "es"}, {"CP437", "it"}, {"CP437", "nl"},
        {"CP437", "sv"},    {"CP850", "de"}, {"CP850", "fr"}, {"CP850", "es"}, {"CP850", "it"}, {"CP850", "pt"},
        {"CP850", "pt-BR"}, {"CP850", "nl"}, {"CP850", "ca"}, {"CP850", "da"}, {"CP850", "nb"}, {"CP850", "sv"},
        {"CP850", "is"},    {"CP865", "da"}, {"CP865", "nb"}, {"CP865", "sv"}, {"CP863", "fr"}, {"CP860", "pt"},
        {"CP860", "pt-BR"}, {"CP852", "pl"}, {"CP852", "cs"}, {"CP852", "sk"}, {"CP852", "hu"}, {"CP852", "sl"},
        {"CP852", "hr"},    {"CP866", "ru"}, {"CP866", "bg"}, {"CP866", "uk"}, {"CP737", "el"}, {"CP857", "tr"},
        {"CP862", "he"},
    };
}

// An unknown language or a list that cannot be opened gives an empty Words, so check empty()
// before pick(), which divides by the word count.
Words loadWords(const std::string &language, const std::string &page) {
    Words w;
    w.page_ = page;
    const auto it = sources().find(language);
    if (it == sources().end()) return w;
    std::ifstream in(it->second.path, std::ios::binary);
    if (!in) return w;
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::string charset = it->second.hunspell ? hunspellCharset(it->second.path) : "UTF-8";
    // One malformed sequence anywhere makes the whole list count as ISO-8859-1.
    if (!it->second.hunspell && !validUtf8(text)) charset = "ISO-8859-1"; // the older lists
    if (charset != "UTF-8") text = convert(charset, "UTF-8", text).value_or("");
    std::vector<std::string> lines;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);) {
        if (it->second.hunspell) {
            // Cuts the affix flags, so "word/AB" becomes "word"; a line with no separator stays
            // whole.
            line = line.substr(0, line.find_first_of("/\t "));
            if (lines.empty() && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
                // The empty placeholder makes lines non-empty, so a later entry starting with a
                // digit is kept as a word; the sampling loop skips it.
                lines.emplace_back(); // the count line
                continue;
            }
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    const std::size_t most = 50000;
    // Spreads the sample over the whole list instead of taking its start: 120,000 lines give a
    // step of 2.4 and the indices 0, 2, 4, 7, 9. The step is at least 1, so no line is taken
    // twice.
    const double step = lines.size() > most ? static_cast<double>(lines.size()) / most : 1.0;
    for (double i = 0; static_cast<std::size_t>(i) < lines.size(); i += step) {
        std::string utf8 = lines[static_cast<std::size_t>(i)];
        if (utf8.empty()) continue;
        // Folding comes before encoding and replaces utf8 itself, so the stored text and its bytes
        // spell the same word.
        if (language == "el") {
            std::u32string wide = toWide(utf8);
            for (auto &c : wide) c = unaccentedGreek(c);
            utf8 = fromWide(wide);
        }
        // Words the page cannot hold are dropped after sampling, so fewer than 50,000 may remain
        // even from a longer list.
        if (auto bytes = convert("UTF-8", page, utf8)) w.words_.push_back({utf8, *bytes});
    }
    return w;
}

// All or nothing: in CP437 "déjà" stays small, because À is missing although É is there. Letters
// map one to one, so ß remains ß.
Word Words::upper(const Word &word) const {
    std::u32string wide = toWide(word.utf8);
    for (auto &c : wide) c = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8Locale()));
    const std::string utf8 = fromWide(wide);
    const auto bytes = convert("UTF-8", page_, utf8);
    return bytes ? Word{utf8, *bytes} : word;
}

// Changes the first code point only, with the same fallback: "être" stays as it is in CP437, which
// has no Ê.
Word Words::capitalised(const Word &word) const {
    std::u32string wide = toWide(word.utf8);
    if (!wide.empty()) wide[0] = static_cast<char32_t>(towupper_l(static_cast<wint_t>(wide[0]), utf8Locale()));
    const std::string utf8 = fromWide(wide);
    const auto bytes = convert("UTF-8", page_, utf8);
    return bytes ? Word{utf8, *bytes} : word;
}

} // namespace fcbench
