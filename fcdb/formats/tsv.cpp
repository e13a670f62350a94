// tsv.cpp: TSV as text/tab-separated-values has it: a tab between fields, LF after each record,
// no quoting, no escapes: every other character, a backslash too, is written as it is, so that
// spreadsheets, pandas and csvkit read the values back unchanged. A record whose only value is
// empty is an empty line, as TSV has it (CSV writes "" there instead, for readers that skip
// empty lines).
//
// A tab or a line break cannot stand in a TSV value. The filter never delivers one, but a code
// page may turn a byte of the file into one, and a field name may hold one; each is written as
// a space (a CR LF pair as one), and the writer says how many values and names it changed so.
#include "formats/writers_impl.h"

#include "formats/byte_scan.h"

namespace fcdb {

namespace {

constexpr char kBreaking[] = {'\t', '\n', '\r'};

// Appends value with each tab and line break as a space; returns whether there was one.
bool appendTsvField(std::string &out, std::string_view value) {
    if (value.find_first_of("\t\n\r") == std::string_view::npos) {
        out += value;
        return false;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue; // CR LF: one space
        out += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    }
    return true;
}

class TsvWriter : public RecordWriter {
public:
    TsvWriter(OutputFile &out, bool header, bool bom) : out_(out), header_(header), bom_(bom) {}

    void begin(const TableInfo &table) override {
        if (bom_) out_.write("\xEF\xBB\xBF");
        if (header_) changedNames_ = line(table.columns);
    }
    void row(const std::vector<std::string> &values) override { changedValues_ += line(values); }
    // A record with no tab or line break (all but a rare few) is written in place: the fields
    // with tabs between them, one copy each.
    void rowText(const RecordText &values) override {
        if (containsAnyOf(values.text(), kBreaking)) {
            std::vector<std::string> strings;
            for (std::size_t i = 0; i < values.size(); ++i) strings.emplace_back(values[i]);
            row(strings);
            return;
        }
        const std::size_t n = values.size();
        // A long record gets room value by value (kRoomForRecord).
        const bool byValue = values.text().size() > kRoomForRecord;
        char *start = out_.room(byValue ? 0 : values.text().size() + n + 1);
        char *p = start;
        const char *text = values.text().data();
        for (std::size_t i = 0, from = 0; i < n; ++i) {
            const std::size_t to = values.end(i);
            if (byValue) {
                out_.advance(static_cast<std::size_t>(p - start));
                start = p = out_.room(to - from + 2);
            }
            if (i) *p++ = '\t';
            copyBytes(p, text + from, to - from);
            p += to - from;
            from = to;
        }
        *p++ = '\n';
        out_.advance(static_cast<std::size_t>(p - start));
    }
    void finish() override {}

    std::vector<Problem> warnings() const override {
        std::vector<Problem> w;
        if (changedNames_) w.push_back({.kind = ProblemKind::TsvNamesChanged, .count = changedNames_});
        if (changedValues_) w.push_back({.kind = ProblemKind::TsvValuesChanged, .count = changedValues_});
        return w;
    }

private:
    // Writes one line; returns how many of its values had a tab or a line break.
    long line(const std::vector<std::string> &values) {
        long changed = 0;
        buffer_.clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) buffer_ += '\t';
            changed += appendTsvField(buffer_, values[i]);
        }
        buffer_ += '\n';
        out_.write(buffer_);
        return changed;
    }

    OutputFile &out_;
    bool header_, bom_;
    std::string buffer_;
    long changedNames_ = 0, changedValues_ = 0;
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
