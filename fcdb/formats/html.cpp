// html.cpp: one self-contained page holding the records as a table whose column widths follow
// the fields' display widths. Every text is escaped; a value's kept line break is a <br>, so that
// the page shows its lines and each record stays one line of the file.
#include "formats/writers_impl.h"

#include "formats/byte_scan.h"

#include <cstring>

namespace fcdb {

std::string htmlEscape(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\n': out += "<br>"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

class HtmlWriter : public RecordWriter {
public:
    explicit HtmlWriter(OutputFile &out) : out_(out) {}

    void begin(const TableInfo &table) override {
        const std::string title = htmlEscape(table.name);
        std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                        "</title>\n<style>\n"
                        "body{font-family:sans-serif;margin:1em}\n"
                        "table{border-collapse:collapse;table-layout:fixed}\n"
                        "th,td{border:1px solid #aaa;padding:2px 6px;text-align:left;vertical-align:top;"
                        "overflow-wrap:anywhere;box-sizing:content-box}\n"
                        "th{background:#eee}\n"
                        "</style>\n</head>\n<body>\n<h1>" +
                        title + "</h1>\n";
        int total = 0;
        std::string cols;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            // A column without a width, or with one that is not positive, counts as 10: widths 5
            // and 0 give 5ch and 10ch, and a total of 15.
            const int w = i < table.widths.size() && table.widths[i] > 0 ? table.widths[i] : 10;
            total += w;
            cols += "<col style=\"width:" + std::to_string(w) + "ch\">";
        }
        // The fixed table layout needs a set table width to take effect. The 13 px per column
        // match the style above: 6 px of padding on either side and one collapsed border of 1 px.
        // Two columns of 5 and 10 give calc(15ch + 26px).
        s += "<table style=\"width:calc(" + std::to_string(total) + "ch + " +
             std::to_string(13 * table.columns.size()) + "px)\">\n<colgroup>" + cols + "</colgroup>\n<thead><tr>";
        for (const auto &c : table.columns) s += "<th>" + htmlEscape(c) + "</th>";
        s += "</tr></thead>\n<tbody>\n";
        out_.write(s);
    }

    void row(const std::vector<std::string> &values) override {
        std::string s = "<tr>";
        for (const auto &v : values) s += "<td>" + htmlEscape(v) + "</td>";
        s += "</tr>\n";
        out_.write(s);
    }

    // A record with nothing to escape (nearly every one) is written in place.
    void rowText(const RecordText &values) override {
        static constexpr char kEscaped[] = {'&', '<', '>', '"', '\'', '\n'};
        if (containsAnyOf(values.text(), kEscaped)) {
            RecordWriter::rowText(values);
            return;
        }
        const std::size_t n = values.size();
        constexpr std::string_view open = "<td>", close = "</td>", rowOpen = "<tr>", rowClose = "</tr>\n";
        constexpr std::size_t frame = open.size() + close.size();
        // Room for the whole record, or value by value for a long one (kRoomForRecord).
        const bool byValue = values.text().size() > kRoomForRecord;
        char *start = out_.room((byValue ? 0 : values.text().size() + n * frame) + rowOpen.size() + rowClose.size());
        char *p = start;
        auto put = [&p](std::string_view s) {
            std::memcpy(p, s.data(), s.size());
            p += s.size();
        };
        put(rowOpen);
        for (std::size_t i = 0; i < n; ++i) {
            if (byValue) {
                out_.advance(static_cast<std::size_t>(p - start));
                start = p = out_.room(values[i].size() + frame + rowClose.size());
            }
            put(open);
            put(values[i]);
            put(close);
        }
        put(rowClose);
        out_.advance(static_cast<std::size_t>(p - start));
    }

    void finish() override { out_.write("</tbody>\n</table>\n</body>\n</html>\n"); }

private:
    // Held by reference, so the output must outlive the writer.
    OutputFile &out_;
};

} // namespace

std::unique_ptr<RecordWriter> makeHtmlWriter(OutputFile &out) { return std::make_unique<HtmlWriter>(out); }

} // namespace fcdb
