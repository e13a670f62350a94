// tsv.cpp: TSV as text/tab-separated-values has it: a tab between fields, LF after each record,
// no quoting. A value cannot hold the separators, so the few characters that would break a line
// or a column are written as backslash escapes (the filter never delivers tabs or line breaks in
// a value; this is for the one that would). A record whose only value is empty is an empty line,
// as TSV has it (CSV writes "" there instead, for readers that skip empty lines).
#include "formats/writers_impl.h"

#include "formats/byte_scan.h"

namespace fcdb {

namespace {

void appendTsvField(std::string &out, const std::string &value) {
    if (value.find_first_of("\t\n\r\\") == std::string::npos) {
        out += value;
        return;
    }
    for (char c : value) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
}

// The same as appendTsvField, written at p (at most two bytes per byte); returns the end.
char *putEscaped(char *p, std::string_view value) {
    for (const char c : value) {
        switch (c) {
        case '\t':
            *p++ = '\\';
            *p++ = 't';
            break;
        case '\n':
            *p++ = '\\';
            *p++ = 'n';
            break;
        case '\r':
            *p++ = '\\';
            *p++ = 'r';
            break;
        case '\\':
            *p++ = '\\';
            *p++ = '\\';
            break;
        default: *p++ = c;
        }
    }
    return p;
}

class TsvWriter : public RecordWriter {
public:
    TsvWriter(OutputFile &out, bool header, bool bom) : out_(out), header_(header), bom_(bom) {}

    void begin(const TableInfo &table) override {
        if (bom_) out_.write("\xEF\xBB\xBF");
        if (header_) line(table.columns);
    }
    void row(const std::vector<std::string> &values) override { line(values); }
    // A record with nothing to escape (nearly every one) is written in place: the fields with
    // tabs between them, one copy each.
    void rowText(const RecordText &values) override {
        static constexpr char kEscaped[] = {'\t', '\n', '\r', '\\'};
        const bool escapes = containsAnyOf(values.text(), kEscaped);
        const std::size_t n = values.size();
        // With escapes each byte may become two. Room is asked for value by value then, and for
        // a long record (kRoomForRecord).
        const bool byValue = escapes || values.text().size() > kRoomForRecord;
        char *start = out_.room(byValue ? 0 : values.text().size() + n + 1);
        char *p = start;
        const char *text = values.text().data();
        for (std::size_t i = 0, from = 0; i < n; ++i) {
            const std::size_t to = values.end(i);
            if (byValue) {
                out_.advance(static_cast<std::size_t>(p - start));
                start = p = out_.room(2 * (to - from) + 2);
            }
            if (i) *p++ = '\t';
            if (escapes) {
                p = putEscaped(p, std::string_view(text + from, to - from));
            } else {
                copyBytes(p, text + from, to - from);
                p += to - from;
            }
            from = to;
        }
        *p++ = '\n';
        out_.advance(static_cast<std::size_t>(p - start));
    }
    void finish() override {}

private:
    void line(const std::vector<std::string> &values) {
        buffer_.clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) buffer_ += '\t';
            appendTsvField(buffer_, values[i]);
        }
        buffer_ += '\n';
        out_.write(buffer_);
    }

    OutputFile &out_;
    bool header_, bom_;
    std::string buffer_;
};

} // namespace

std::string tsvField(const std::string &value) {
    std::string out;
    appendTsvField(out, value);
    return out;
}

std::unique_ptr<RecordWriter> makeTsvWriter(OutputFile &out, bool header, bool bom) {
    return std::make_unique<TsvWriter>(out, header, bom);
}

} // namespace fcdb
