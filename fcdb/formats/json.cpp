// json.cpp: JSON Lines (one object per record and line) and JSON (an array of those objects),
// written record by record so that large files need no more memory than small ones.
#include "formats/writers_impl.h"

#include <nlohmann/json.hpp>

namespace fcdb {

namespace {

class JsonWriter : public RecordWriter {
public:
    JsonWriter(OutputFile &out, bool lines) : out_(out), lines_(lines) {}

    void begin(const TableInfo &table) override {
        // Each key is escaped once, here; a row is its keys and values side by side, in column
        // order, so writing it looks nothing up.
        keys_.clear();
        for (const std::string &column : table.columns) keys_.push_back(quoted(column) + ":");
        if (!lines_) out_.write("[");
    }
    void row(const std::vector<std::string> &values) override {
        std::string text;
        if (!lines_) text = first_ ? "\n  " : ",\n  ";
        text += '{';
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (i > 0) text += ',';
            text += keys_[i];
            text += quoted(i < values.size() ? values[i] : std::string());
        }
        text += '}';
        if (lines_) text += '\n';
        out_.write(text);
        first_ = false;
    }
    void finish() override {
        if (!lines_) out_.write(first_ ? "]\n" : "\n]\n");
    }

private:
    // A JSON string literal. Values are valid UTF-8 already; "replace" keeps a bad byte from
    // ever aborting the dump.
    static std::string quoted(const std::string &text) {
        return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    OutputFile &out_;
    bool lines_;
    bool first_ = true;
    std::vector<std::string> keys_; // "name": per column, escaped
};

} // namespace

std::unique_ptr<RecordWriter> makeJsonWriter(OutputFile &out, bool lines) {
    return std::make_unique<JsonWriter>(out, lines);
}

} // namespace fcdb
