// cell_text.cpp: cutting and padding UTF-8 text by terminal cells. The input is valid UTF-8
// (every text fcdb shows has been through its decoder), so code points are found by their
// lead byte alone.
#include "show/cell_text.h"

#include "encoding/decoder.h"

namespace fcdb::show {

namespace {

std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1; // not a lead byte: taken alone, as displayWidth does
}

// Calls visit(codePointBytes, cells) for each code point, control characters turned into a
// space, until visit returns false.
template <typename Visit>
void forEachCodePoint(std::string_view s, Visit visit) {
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t n = sequenceLength(lead);
        if (i + n > s.size()) n = s.size() - i;
        std::string_view cp = s.substr(i, n);
        if (lead < 0x20 || lead == 0x7F) cp = " ";
        if (!visit(cp, displayWidth(cp))) return;
        i += n;
    }
}

} // namespace

std::string clipToCells(std::string_view utf8, std::size_t cells) {
    std::string out;
    std::size_t used = 0;
    forEachCodePoint(utf8, [&](std::string_view cp, std::size_t w) {
        if (used + w > cells) return false;
        out += cp;
        used += w;
        return true;
    });
    return out;
}

std::string fitCell(std::string_view utf8, std::size_t cells) {
    std::size_t width = 0;
    forEachCodePoint(utf8, [&](std::string_view, std::size_t w) {
        width += w;
        return width <= cells;
    });
    std::string out;
    if (width <= cells) {
        out = clipToCells(utf8, cells);
    } else if (cells > 0) {
        out = clipToCells(utf8, cells - 1);
        out += kEllipsis;
    }
    const std::size_t used = displayWidth(out);
    out.append(cells > used ? cells - used : 0, ' ');
    return out;
}

} // namespace fcdb::show
