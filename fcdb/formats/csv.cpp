// csv.cpp: CSV (RFC 4180: CRLF line ends, or LF when asked; fields quoted when needed, quotes doubled).
#include "formats/writers_impl.h"

#include "formats/byte_scan.h"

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

// Whether value holds one of the characters that make a field need quotes. Whole records are
// tested at once (byte_scan.h); short values, one by one, through the table.
bool needsQuotes(std::string_view value, const QuoteTable &table) {
    if (value.size() >= 16) return containsAnyOf(value, table.chars);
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
    // Quoted: the runs between quotes are appended whole, each quote doubled.
    out += '"';
    for (;;) {
        const void *quote = std::memchr(value.data(), '"', value.size());
        if (quote == nullptr) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(quote) - value.data()) + 1;
        out.append(value.data(), at);
        out += '"';
        value.remove_prefix(at);
    }
    out.append(value);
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
        // One test over the whole record: nearly every record of a typical file needs no quotes.
        if (values.text().empty()) {
            line(values);
            return;
        }
        if (values.text().size() > kRoomForRecord || needsQuotes(values.text(), quoteTable_)) {
            quotedLine(values);
            return;
        }
        // No field needs quotes: the fields with delimiters between them, written in place. A
        // short field is copied as sixteen bytes at once (the record's buffer holds that many
        // past its text, and the room asked for here too); what lies past its end is written
        // over by what follows, or left past the line's end.
        constexpr std::size_t kShort = RecordText::kReadSlack;
        const std::size_t n = values.size();
        char *const start = out_.room(values.text().size() + n + lineEnd_.size() + kShort);
        char *p = start;
        const char *text = values.text().data();
        std::size_t from = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) *p++ = delimiter_;
            const std::size_t to = values.end(i);
            if (to - from <= kShort)
                std::memcpy(p, text + from, kShort);
            else
                std::memcpy(p, text + from, to - from);
            p += to - from;
            from = to;
        }
        copyBytes(p, lineEnd_.data(), lineEnd_.size());
        p += lineEnd_.size();
        out_.advance(static_cast<std::size_t>(p - start));
    }
    void finish() override {}

private:
    // A record some of whose values need quotes, or a long one, written in place like the
    // others: long values with line breaks (all of them quoted) would otherwise be built in a
    // string and copied.
    void quotedLine(const RecordText &values) {
        const std::size_t n = values.size();
        // Room is asked for value by value (at most every byte a doubled quote, two quotes and a
        // delimiter): asked for the whole record at once, the worst case of a wide record would
        // grow the output's buffer past its size.
        char *start = out_.room(0);
        char *p = start;
        auto room = [&](std::size_t size) {
            out_.advance(static_cast<std::size_t>(p - start));
            start = p = out_.room(size);
        };
        auto put = [&p](const char *from, std::size_t size) {
            std::memcpy(p, from, size);
            p += size;
        };
        for (std::size_t i = 0; i < n; ++i) {
            std::string_view value = values[i];
            room(2 * value.size() + 3);
            if (i) *p++ = delimiter_;
            if (!needsQuotes(value, quoteTable_)) {
                put(value.data(), value.size());
                continue;
            }
            // The runs between quotes are copied whole, each quote doubled.
            *p++ = '"';
            for (const void *quote; (quote = std::memchr(value.data(), '"', value.size())) != nullptr;) {
                const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(quote) - value.data()) + 1;
                put(value.data(), at);
                *p++ = '"';
                value.remove_prefix(at);
            }
            put(value.data(), value.size());
            *p++ = '"';
        }
        room(lineEnd_.size());
        put(lineEnd_.data(), lineEnd_.size());
        out_.advance(static_cast<std::size_t>(p - start));
    }

    // Values: a vector of strings or a RecordText.
    template <typename Values>
    void line(const Values &values) {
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
