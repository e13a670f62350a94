// value_cases.cpp: the cases of value_cases.h.
#include "value_cases.h"

namespace fcw {

namespace {

// n characters of words: letters that change from character to character (so that a piece
// read twice or left out shows), a space after every seventh, never one first or last.
std::string Words(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += (i % 8 == 7 && i + 1 < n) ? ' ' : static_cast<char>('a' + i % 23);
    return s;
}

// The same text with every fifth character attributed (an attribute without bit 0x08, so that
// the character reads as its first byte less the high bit).
Bytes Attributing(const std::string &text) {
    Bytes out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (i % 5 == 2) {
            out.push_back(static_cast<uint8_t>(c | 0x80));
            out.push_back(0x01);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The most characters an item holds (its length is at most 32767) with every fifth attributed.
std::size_t LongestAttributed() {
    const auto length = [](std::size_t n) { return n + (n + 2) / 5; }; // characters at 2, 7, 12... cost 2
    std::size_t n = 0;
    while (length(n + 1) <= 32767) ++n;
    return n;
}

ValueCase Same(std::string name, const std::string &text) { return {std::move(name), Plain(text), text, text}; }

} // namespace

std::vector<ValueCase> ValueCases() {
    std::vector<ValueCase> cases;
    for (const std::size_t n : {std::size_t{1024}, std::size_t{1025}, std::size_t{5000}, std::size_t{32767}})
        cases.push_back(Same("plain " + std::to_string(n), Words(n)));
    for (const std::size_t n : {std::size_t{1024}, std::size_t{1025}, std::size_t{5000}, LongestAttributed()}) {
        const std::string text = Words(n);
        cases.push_back({"attributed " + std::to_string(n), Attributing(text), text, text});
    }
    cases.push_back({"break after a hyphen", Plain("data-\rbase"), "data-base", "data-\nbase"});
    cases.push_back({"break before a hyphen", Plain("data\r-base"), "data -base", "data\n-base"});
    cases.push_back({"break inside a hyphen", Plain("data-\r-base"), "data--base", "data-\n-base"});
    cases.push_back({"lines", Plain("line one\rline two\r\rline four"), "line one line two  line four",
                     "line one\nline two\n\nline four"});
    cases.push_back({"breaks around", Plain("\r\r first \r\r"), "first", "first"});
    // Two only: three or more plain control characters in one block make fcdb's checks take the
    // block for an overwritten one.
    cases.push_back({"control characters",
                     Plain("a\tb\x1f"
                           "c"),
                     "abc",
                     "a\tb\x1f"
                     "c"});
    cases.push_back(
        {"attributed break", Cat({Plain("one"), Attributed(0x8D, 0x01), Plain("two")}), "onetwo", "one\ntwo"});
    // Around the limit: the filter's text ends at 1,024 characters, the break just after.
    const std::string k1022 = Words(1022), k1024 = Words(1024);
    cases.push_back({"hyphen break at the limit", Plain(k1022 + "-\rtail"), k1022 + "-tail", k1022 + "-\ntail"});
    cases.push_back({"break at the limit", Plain(k1024 + "\rtail"), k1024 + " tail", k1024 + "\ntail"});
    cases.push_back({"blanks past the limit", Plain(k1024 + "   \r "), k1024, k1024});
    // Many lines, some ending in a hyphen, well past the limit.
    std::string lines, joined, kept;
    for (int i = 0; i < 120; ++i) {
        const std::string line = "line " + std::to_string(i) + (i % 3 == 2 ? " of a note, hyph-" : " of a note,");
        lines += (i ? "\r" : "") + line;
        kept += (i ? "\n" : "") + line;
        joined += (i && joined.back() != '-' ? " " : "") + line;
    }
    cases.push_back({"many lines", Plain(lines), joined, kept});
    return cases;
}

Database ValueCaseDatabase(bool newVariant) {
    Database db;
    db.newVariant = newVariant;
    db.formItems = {Cat({Name("Case"), Plain(":____")}), Cat({Name("Value"), Plain(":____")})};
    for (const ValueCase &c : ValueCases()) db.records.push_back({Plain(c.name), c.item});
    return db;
}

} // namespace fcw
