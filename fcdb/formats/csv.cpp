// csv.cpp: CSV (RFC 4180: CRLF line ends, fields quoted when needed, quotes doubled) and TSV.
#include "formats/writers_impl.h"

namespace fcdb {

std::string csvField(const std::string &value, char delimiter) {
    if (value.find_first_of(std::string{delimiter, '"', '\r', '\n'}) == std::string::npos) return value;
    std::string q = "\"";
    for (char c : value) {
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

namespace {

class CsvWriter : public RecordWriter {
public:
    CsvWriter(OutputFile &out, char delimiter, bool header, bool bom, const char *lineEnd)
        : out_(out), delimiter_(delimiter), header_(header), bom_(bom), lineEnd_(lineEnd) {}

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
            buffer_ += csvField(values[i], delimiter_);
        }
        buffer_ += lineEnd_;
        out_.write(buffer_);
    }

    OutputFile &out_;
    char delimiter_;
    bool header_, bom_;
    std::string lineEnd_, buffer_;
};

} // namespace

std::unique_ptr<RecordWriter> makeCsvWriter(OutputFile &out, char delimiter, bool header, bool bom,
                                            const char *lineEnd) {
    return std::make_unique<CsvWriter>(out, delimiter, header, bom, lineEnd);
}

} // namespace fcdb
