// csv.cpp: CSV (RFC 4180: CRLF line ends, fields quoted when needed, quotes doubled) and TSV.
#include "formats/writers_impl.h"

namespace fcdb {

namespace {

// The characters that make a field need quotes, as a table: the test runs for every character
// of every value.
struct QuoteTable {
    explicit QuoteTable(char delimiter) {
        for (char c : {delimiter, '"', '\r', '\n'}) special[static_cast<unsigned char>(c)] = true;
    }
    bool special[256] = {};
};

// Appends the field to out, quoted when needed. Called for every value of every record, so it
// scans the value once through the table (find_first_of with a set of four characters made a
// library call per character) and appends in place instead of building a copy.
void appendCsvField(std::string &out, const std::string &value, const QuoteTable &table) {
    bool quote = false;
    for (char c : value)
        if (table.special[static_cast<unsigned char>(c)]) {
            quote = true;
            break;
        }
    if (!quote) {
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
    void finish() override {}

private:
    void line(const std::vector<std::string> &values) {
        buffer_.clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) buffer_ += delimiter_;
            appendCsvField(buffer_, values[i], quoteTable_);
        }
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
