// option.cpp: reading the user's code page name into its kind, checked against iconv once.
#include "encoding/option.h"

#include "encoding/decoder.h"
#include "core/error.h"

#include <algorithm>
#include <cctype>

namespace fcdb {

namespace {

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

EncodingOption EncodingOption::parse(const std::string &text) {
    if (text.empty()) throw UsageError("a code page name is needed, not an empty text");
    const std::string lower = lowered(text);
    if (lower == "auto") return {Kind::Auto, text};
    if (lower == "raw") return {Kind::Raw, text};
    { TextDecoder check(text); } // throws UsageError naming the unknown code page
    return {Kind::CodePage, text};
}

EncodingOption EncodingOption::resolved(const std::string &name) {
    const std::string lower = lowered(name);
    if (lower == "auto") return {Kind::Auto, name};
    return {lower == "raw" ? Kind::Raw : Kind::CodePage, name};
}

} // namespace fcdb
