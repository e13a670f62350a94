// csv.cpp: CSV (RFC 4180: CRLF line ends, or LF when asked; fields quoted when needed, quotes doubled).
#include "formats/writers_impl.h"

#include <cstdint>
#include <cstring>

namespace fcdb {

namespace {

// The characters that make a field need quotes, as a table: the test runs for every character
// of every value.
struct QuoteTable {
    explicit QuoteTable(char delimiter) : chars{delimiter, '"', '\r', '\n'} {
        for (char c : chars) special[static_cast<unsigned char>(c)] = true;
    }
    char chars[4];
    bool special[256] = {};
};

// True when any byte of text is one of the table's four, eight bytes a step: a zero byte of
// word ^ (c repeated) marks a c, and (v - 0x01..) & ~v & 0x80.. is non-zero exactly when v has a
// zero byte. Used on whole records, where nearly every record of a typical file has none.
bool containsSpecial(std::string_view text, const QuoteTable &table) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    uint64_t spread[4];
    for (int k = 0; k < 4; ++k) spread[k] = kOnes * static_cast<unsigned char>(table.chars[k]);
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        uint64_t found = 0;
        for (uint64_t c : spread) {
            const uint64_t v = word ^ c;
            found |= (v - kOnes) & ~v & kHighs;
        }
        if (found) return true;
    }
    for (; i < text.size(); ++i)
        if (table.special[static_cast<unsigned char>(text[i])]) return true;
    return false;
}

// Long values (a field holds up to 1024 characters) are searched once per special character
// by memchr, which takes many bytes a step; short ones are looked up character by character.
bool needsQuotes(std::string_view value, const QuoteTable &table) {
    constexpr std::size_t kSearchFrom = 64;
    if (value.size() >= kSearchFrom) {
        for (char c : table.chars)
            if (std::memchr(value.data(), c, value.size()) != nullptr) return true;
        return false;
    }
    for (char c : value)
        if (table.special[static_cast<unsigned char>(c)]) return true;
    return false;
}

// Appends the field to out, quoted exactly when needsQuotes says so, with every quote doubled.
// It runs for every value of every record: the value is appended in place, never copied.
void appendCsvField(std::string &out, std::string_view value, const QuoteTable &table) {
    if (!needsQuotes(value, table)) {
        out += value;
        return;
    }
    out += '"';
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

std::string csvField(const std::string &value, char delimiter) {
    std::string out;
    appendCsvField(out, value, QuoteTable(delimiter));
    return out;
}

namespace {

class CsvWriter : public RecordWriter {
public:
    CsvWriter(OutputFile &out, char delimiter, bool header, bool bom, const char *lineEnd)
        : out_(out), delimiter_(delimiter), quoteTable_(delimiter), header_(header), bom_(bom), lineEnd_(lineEnd) {}

    void begin(const TableInfo &table) override {
        if (bom_) out_.write("\xEF\xBB\xBF");
        if (header_) line(table.columns);
    }
    void row(const std::vector<std::string> &values) override { line(values); }
    void rowText(const RecordText &values) override {
        if (containsSpecial(values.text(), quoteTable_) || values.text().empty()) {
            line(values);
            return;
        }
        // No field needs quotes: the fields with delimiters between them, written in place.
        const std::size_t n = values.size();
        char *const start = out_.room(values.text().size() + n + lineEnd_.size());
        char *p = start;
        const char *text = values.text().data();
        std::size_t from = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) *p++ = delimiter_;
            const std::size_t to = values.end(i);
            copyBytes(p, text + from, to - from);
            p += to - from;
            from = to;
        }
        copyBytes(p, lineEnd_.data(), lineEnd_.size());
        p += lineEnd_.size();
        out_.advance(static_cast<std::size_t>(p - start));
    }
    void finish() override {}

private:
    // Values: a vector of strings or a RecordText.
    template <typename Values> void line(const Values &values) {
        buffer_.clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) buffer_ += delimiter_;
            appendCsvField(buffer_, values[i], quoteTable_);
        }
        // A record of one empty value would be an empty line, which readers skip as no record
        // at all: it is written as an empty quoted field instead.
        if (values.size() == 1 && values[0].empty()) buffer_ += "\"\"";
        buffer_ += lineEnd_;
        out_.write(buffer_);
    }

    OutputFile &out_;
    char delimiter_;
    QuoteTable quoteTable_;
    bool header_, bom_;
    std::string lineEnd_, buffer_;
};

} // namespace

std::unique_ptr<RecordWriter> makeCsvWriter(OutputFile &out, char delimiter, bool header, bool bom,
                                            const char *lineEnd) {
    return std::make_unique<CsvWriter>(out, delimiter, header, bom, lineEnd);
}

} // namespace fcdb
