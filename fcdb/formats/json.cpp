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
        columns_ = table.columns;
        if (!lines_) out_.write("[");
    }
    void row(const std::vector<std::string> &values) override {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (std::size_t i = 0; i < columns_.size(); ++i)
            object[columns_[i]] = i < values.size() ? values[i] : std::string();
        std::string text;
        if (!lines_) text = first_ ? "\n  " : ",\n  ";
        // Values are valid UTF-8 already; "replace" keeps a bad byte from ever aborting a dump.
        text += object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        if (lines_) text += '\n';
        out_.write(text);
        first_ = false;
    }
    void finish() override {
        if (!lines_) out_.write(first_ ? "]\n" : "\n]\n");
    }

private:
    OutputFile &out_;
    bool lines_;
    bool first_ = true;
    std::vector<std::string> columns_;
};

} // namespace

std::unique_ptr<RecordWriter> makeJsonWriter(OutputFile &out, bool lines) {
    return std::make_unique<JsonWriter>(out, lines);
}

} // namespace fcdb
