// option.h: the code page a user asks texts to be read in (--encoding, Python's encoding=, the
// SQLite module's 'encoding=NAME'), parsed once where it comes in: the detector's choice, the
// bytes as they are, or a code page iconv knows.
#pragma once

#include <string>

namespace fcdb {

class EncodingOption {
public:
    enum class Kind {
        Auto,     // chosen from the file's own texts (encoding/choice.h)
        Raw,      // the bytes as they are, made valid UTF-8
        CodePage, // a code page iconv knows
    };

    // Auto: what every front end reads a file in unless told.
    EncodingOption() = default;

    // "auto" and "raw" in any case, else a code page, kept as written ("cp850" stays "cp850",
    // which is how messages and info name it). Throws UsageError for a name iconv does not know,
    // and for an empty one (which iconv would take for the locale's own code page).
    static EncodingOption parse(const std::string &text);
    // A name already read once (the code page "auto" resolved to, or "raw"): later reads of
    // the same file take it without choosing again.
    static EncodingOption resolved(const std::string &name);

    Kind kind() const { return kind_; }
    bool isAuto() const { return kind_ == Kind::Auto; }
    // "auto", "raw" or the code page, as written.
    const std::string &name() const { return name_; }

private:
    EncodingOption(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    Kind kind_ = Kind::Auto;
    std::string name_ = "auto";
};

} // namespace fcdb
