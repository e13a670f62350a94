// json.cpp: JSON Lines (one object per record and line) and JSON (an array of those objects),
// written record by record so that large files need no more memory than small ones.
#include "formats/writers_impl.h"

#include "formats/byte_scan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace fcdb {

namespace {

// A JSON string literal. Values are valid UTF-8 already; "replace" keeps a bad byte from
// ever aborting the dump.
std::string jsonQuoted(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The same, written at p (at most 6 bytes per byte and 2 quotes), exactly as jsonQuoted() writes
// it for the valid UTF-8 every value is by the time a writer sees it (the decoder's promise): the
// two-character escapes JSON has, \u00XX for the other control characters, every other byte (UTF-8
// too) as it is. Returns the end.
char *putQuoted(char *p, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    *p++ = '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != '"' && c != '\\') {
            *p++ = ch;
            continue;
        }
        *p++ = '\\';
        switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default:
            std::memcpy(p, "u00", 3);
            p[3] = kHex[c >> 4];
            p[4] = kHex[c & 15];
            p += 5;
        }
    }
    *p++ = '"';
    return p;
}

class JsonWriter : public RecordWriter {
public:
    JsonWriter(OutputFile &out, bool lines) : out_(out), lines_(lines) {}

    void begin(const TableInfo &table) override {
        // Each key is escaped once, here; a row is its keys and values side by side, in column
        // order, so writing it looks nothing up.
        keys_.clear();
        keysSize_ = 0;
        leads_.clear();
        leadEnds_.clear();
        for (const std::string &column : table.columns) {
            keys_.push_back(jsonQuoted(column) + ":");
            keysSize_ += keys_.back().size();
            // What goes before value i of a plain row: the comma, the key and the opening quote.
            if (leadEnds_.size() > 0) leads_ += ',';
            leads_ += keys_.back();
            leads_ += '"';
            leadEnds_.push_back(leads_.size());
        }
        // Short leads are copied sixteen bytes at once, as short values are.
        leads_.append(kShort, '\0');
        types_ = table.types;
        typed_ = std::any_of(types_.begin(), types_.end(), [](ColumnType t) { return t != ColumnType::Text; });
        if (!lines_) out_.write("[");
    }
    void row(const std::vector<std::string> &values) override {
        writeTyped([&](std::size_t i) { return i < values.size() ? std::string_view(values[i]) : std::string_view(); });
    }
    // The record is written in place. A record with nothing to escape (nearly every one) is
    // copied field by field; in any other, each value is escaped here.
    void rowText(const RecordText &values) override {
        std::size_t n = keys_.size();
        if (values.size() != n) {
            RecordWriter::rowText(values);
            return;
        }
        const bool plain = !needsJsonEscape(values.text());
        // The most a plain row takes: its frame, the keys, commas and quotes (or a null), and its text. When
        // values are escaped here (each byte up to six, \u00XX), and for a long record
        // (kRoomForRecord), room is asked for value by value.
        const bool byValue = !plain || values.text().size() > kRoomForRecord;
        char *start = out_.room(8 + keysSize_ + 5 * n + (byValue ? 0 : values.text().size() + kShort));
        char *p = start;
        if (!lines_) {
            const std::string_view lead = first_ ? "\n  " : ",\n  ";
            std::memcpy(p, lead.data(), lead.size());
            p += lead.size();
        }
        *p++ = '{';
        if (plain && !byValue && !typed_) {
            p = putPlainFields(p, values);
            n = 0;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view v = values[i];
            if (byValue) {
                out_.advance(static_cast<std::size_t>(p - start));
                start = p = out_.room(keys_[i].size() + (plain ? 1 : 6) * v.size() + 6);
            }
            if (i > 0) *p++ = ',';
            std::memcpy(p, keys_[i].data(), keys_[i].size());
            p += keys_[i].size();
            const ColumnType type = i < types_.size() ? types_[i] : ColumnType::Text;
            if (type != ColumnType::Text && v.empty()) {
                std::memcpy(p, "null", 4);
                p += 4;
            } else if (type == ColumnType::Integer || type == ColumnType::Decimal || type == ColumnType::YesNo) {
                std::memcpy(p, v.data(), v.size()); // "-1234.50", "true": JSON's own forms already
                p += v.size();
            } else if (plain) {
                *p++ = '"';
                std::memcpy(p, v.data(), v.size());
                p += v.size();
                *p++ = '"';
            } else {
                p = putQuoted(p, v);
            }
        }
        if (byValue) {
            out_.advance(static_cast<std::size_t>(p - start));
            start = p = out_.room(2);
        }
        *p++ = '}';
        if (lines_) *p++ = '\n';
        out_.advance(static_cast<std::size_t>(p - start));
        first_ = false;
    }
    void finish() override {
        if (!lines_) out_.write(first_ ? "]\n" : "\n]\n");
    }

private:
    static constexpr std::size_t kShort = RecordText::kReadSlack;

    // The fields of a row with nothing to escape, each after its lead, written at p with room
    // for the row and kShort bytes more; returns the end. A short lead or value is copied as
    // sixteen bytes (both buffers hold that many past their text): what lies past its end is
    // written over by what follows, or left past the row's end.
    char *putPlainFields(char *p, const RecordText &values) const {
        const char *text = values.text().data();
        const char *leads = leads_.data();
        for (std::size_t i = 0, from = 0, leadFrom = 0; i < leadEnds_.size(); ++i) {
            const std::size_t leadTo = leadEnds_[i], to = values.end(i);
            if (leadTo - leadFrom <= kShort)
                std::memcpy(p, leads + leadFrom, kShort);
            else
                std::memcpy(p, leads + leadFrom, leadTo - leadFrom);
            p += leadTo - leadFrom;
            if (to - from <= kShort)
                std::memcpy(p, text + from, kShort);
            else
                std::memcpy(p, text + from, to - from);
            p += to - from;
            *p++ = '"';
            leadFrom = leadTo;
            from = to;
        }
        return p;
    }

    // A row from at(i), value i's text, each value as its column's type has it.
    template <typename At>
    void writeTyped(At at) {
        row_.clear();
        if (!lines_) row_ = first_ ? "\n  " : ",\n  ";
        row_ += '{';
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (i > 0) row_ += ',';
            row_ += keys_[i];
            appendValue(row_, i, at(i));
        }
        row_ += '}';
        if (lines_) row_ += '\n';
        out_.write(row_);
        first_ = false;
    }

    // A string, escaped as rowText escapes it.
    static void appendQuoted(std::string &text, std::string_view v) {
        const std::size_t at = text.size();
        text.resize(at + 6 * v.size() + 2);
        char *end = putQuoted(text.data() + at, v);
        text.resize(static_cast<std::size_t>(end - text.data()));
    }

    // Value i of a row: a number as its canonical digits (a decimal's kept exactly), yes/no as
    // true or false, null for an empty value of a typed column, the rest as strings.
    void appendValue(std::string &text, std::size_t i, std::string_view v) const {
        const ColumnType type = i < types_.size() ? types_[i] : ColumnType::Text;
        if (type == ColumnType::Text) {
            appendQuoted(text, v);
        } else if (v.empty()) {
            text += "null";
        } else if (type == ColumnType::Integer || type == ColumnType::Decimal || type == ColumnType::YesNo) {
            text += v; // "-1234.50", "true": JSON's own forms already
        } else {
            appendQuoted(text, v);
        }
    }

    // The rest of a row, from value i on (its key is written), through write().
    void writeRest(const RecordText &values, std::size_t i) {
        std::string text = jsonQuoted(values[i]);
        for (std::size_t j = i + 1; j < keys_.size(); ++j) {
            text += ',';
            text += keys_[j];
            text += jsonQuoted(values[j]);
        }
        text += '}';
        if (lines_) text += '\n';
        out_.write(text);
        first_ = false;
    }

    OutputFile &out_;
    bool lines_;
    bool first_ = true;
    std::vector<std::string> keys_; // "name": per column, escaped
    std::vector<ColumnType> types_; // each column's, empty when none were inferred
    bool typed_ = false;            // a column of them is not text: its values are not all quoted
    std::string row_;               // a typed row's text, its buffer kept from row to row
    std::size_t keysSize_ = 0;
    std::string leads_;                 // each column's lead in a plain row, then kShort bytes
    std::vector<std::size_t> leadEnds_; // where each lead ends in leads_
};

} // namespace

std::unique_ptr<RecordWriter> makeJsonWriter(OutputFile &out, bool lines) {
    return std::make_unique<JsonWriter>(out, lines);
}

} // namespace fcdb
