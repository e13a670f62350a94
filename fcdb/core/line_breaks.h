// line_breaks.h: what becomes of a value's line breaks, the one choice every front end offers
// (--line-breaks, line_breaks=, 'line_breaks=keep'): joined into one line as a viewer shows the
// value, or kept, with the control characters a viewer drops.
#pragma once

#include "core/error.h"

#include <optional>
#include <string>
#include <string_view>

namespace fcdb {

enum class LineBreaks {
    Join, // a line break is one space, nothing after a hyphen; control characters are dropped
    Keep, // each line break is "\n", control characters stay
};

// "join" or "keep"; none for another name.
inline std::optional<LineBreaks> lineBreaksNamed(std::string_view name) {
    if (name == "join") return LineBreaks::Join;
    if (name == "keep") return LineBreaks::Keep;
    return std::nullopt;
}

// The same, throwing UsageError for another name.
inline LineBreaks parseLineBreaks(std::string_view name) {
    if (const auto b = lineBreaksNamed(name)) return *b;
    throw UsageError("unknown line-break choice '" + std::string(name) + "' (join, keep)");
}

inline const char *lineBreaksName(LineBreaks b) { return b == LineBreaks::Keep ? "keep" : "join"; }

} // namespace fcdb
