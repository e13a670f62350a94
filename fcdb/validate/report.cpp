// report.cpp: a validation as text, JSON and XML, in the words problem() gives each message.
#include "validate/report.h"

#include "encoding/decoder.h"
#include "fcfilter.h"
#include "fcformat.h"

namespace fcdb {

namespace {

// Words for people, where levelName gives the hyphenated form for programs. The suffix depends on
// the messages and not on the level, so a valid file with one non-error message reads "valid, with
// warnings".
std::string levelWords(const Validation &v) {
    std::string s;
    switch (v.level) {
    case ValidationLevel::NotThisFormat: s = "not this format"; break;
    case ValidationLevel::NotWellFormed: s = "not well-formed"; break;
    case ValidationLevel::WellFormed: s = "well-formed, not valid"; break;
    case ValidationLevel::Valid: s = "valid"; break;
    }
    return v.warned() ? s + ", with warnings" : s;
}

// A negative block or firstByte means unknown and its part is left out. With neither known the
// result is empty, which validationText takes as the sign to write no parentheses.
std::string place(const Problem &p) {
    std::string s;
    if (p.block >= 0) s += "block " + std::to_string(p.block);
    if (p.firstByte >= 0)
        s += (s.empty() ? "bytes " : ", bytes ") + std::to_string(p.firstByte) + "-" + std::to_string(p.lastByte);
    return s;
}

// A file's name need not be UTF-8 (a DOS name copied as it was, in its code page): bytes that are
// not are given as U+FFFD, since the document declares UTF-8 and a reader refuses it otherwise.
std::string xmlEscaped(std::string_view text) {
    const std::string s = sanitizeUtf8(text);
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // An apostrophe can stay as it is, because attr delimits its values with double quotes.
        case '"': out += "&quot;"; break;
        // Bytes of multi-byte UTF-8 characters are 0x80 and up and pass through unchanged. Without
        // the cast below, a signed char would make them negative, and each would be taken for a
        // control character.
        default:
            // XML 1.0 has no room for the other control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += "&#xFFFD;";
            else
                out += c;
        }
    }
    return out;
}

} // namespace

std::string validationText(const Validation &v) {
    std::string s = v.file + ": " + levelWords(v) + "\n";
    for (const ValidationMessage &m : v.messages) {
        const std::string where = place(m.problem);
        s += std::string("  ") + (m.error ? "error " : "warning ") + problemId(m.problem.kind) +
             (where.empty() ? "" : " (" + where + ")") + ": " + problem(m.problem) + "\n";
    }
    return s;
}

// Keys come out in the order they are assigned here. Unknown values are written as null, so every
// key is present for every file.
nlohmann::ordered_json validationJson(const Validation &v) {
    nlohmann::ordered_json j;
    j["file"] = v.file;
    j["format"] = FCFILTER_FORMAT_NAME;
    j["puid"] = FC_PUID;
    j["mime"] = FC_MIME_TYPE;
    j["variant"] = v.variant.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v.variant);
    j["size"] = v.size;
    j["level"] = levelName(v.level);
    // The comparison rests on the order in which ValidationLevel declares its levels, worst first.
    // A valid file is therefore well-formed too.
    j["wellFormed"] = v.level >= ValidationLevel::WellFormed;
    j["valid"] = v.level == ValidationLevel::Valid;
    // Zero is a real count, a database without records; -1 means the reading did not reach its
    // end.
    j["records"] = v.records < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v.records);
    // This reference points into j, whose ordered object keeps its members in a vector. A key
    // added to j while it is in use could move them, so messages comes last.
    auto &messages = j["messages"];
    // Set explicitly so that a file without messages gives an empty array and not null.
    messages = nlohmann::ordered_json::array();
    for (const ValidationMessage &m : v.messages) {
        auto &e = messages.emplace_back();
        e["id"] = problemId(m.problem.kind);
        e["severity"] = m.error ? "error" : "warning";
        e["text"] = problem(m.problem);
        e["block"] = m.problem.block < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m.problem.block);
        e["bytes"] = m.problem.firstByte < 0 ? nlohmann::ordered_json(nullptr)
                                             : nlohmann::ordered_json::array({m.problem.firstByte, m.problem.lastByte});
    }
    return j;
}

std::string validationXmlElement(const Validation &v) {
    // Only the value is escaped; the name goes in as given, so pass literals.
    const auto attr = [](const char *name, const std::string &value) {
        return std::string(" ") + name + "=\"" + xmlEscaped(value) + "\"";
    };
    std::string s = "  <file" + attr("path", v.file) + attr("format", FCFILTER_FORMAT_NAME) + attr("puid", FC_PUID) +
                    attr("mime", FC_MIME_TYPE) + (v.variant.empty() ? "" : attr("variant", v.variant)) +
                    attr("size", std::to_string(v.size)) + attr("level", levelName(v.level)) +
                    attr("wellFormed", v.level >= ValidationLevel::WellFormed ? "true" : "false") +
                    attr("valid", v.level == ValidationLevel::Valid ? "true" : "false") +
                    (v.records < 0 ? "" : attr("records", std::to_string(v.records)));
    // The start tag is still open here: it closes itself when there are no messages, and otherwise
    // takes child elements.
    if (v.messages.empty()) return s + "/>\n";
    s += ">\n";
    for (const ValidationMessage &m : v.messages) {
        const Problem &p = m.problem;
        s += "    <message" + attr("id", problemId(p.kind)) + attr("severity", m.error ? "error" : "warning");
        if (p.block >= 0) s += attr("block", std::to_string(p.block));
        // lastByte is inclusive, hence the + 1: bytes 2176-2303 become offset 2176, length 128.
        // The JSON gives the two ends instead.
        if (p.firstByte >= 0)
            s += attr("offset", std::to_string(p.firstByte)) +
                 attr("length", std::to_string(p.lastByte - p.firstByte + 1));
        s += ">" + xmlEscaped(problem(p)) + "</message>\n";
    }
    return s + "  </file>\n";
}

// Each element brings its own indent and newline, so they are simply joined; an empty list leaves
// a root without children.
std::string validationXml(const std::vector<Validation> &all, const char *version) {
    std::string s = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<validation tool=\"fcdb\" version=\"") +
                    version + "\">\n";
    for (const Validation &v : all) s += validationXmlElement(v);
    return s + "</validation>\n";
}

} // namespace fcdb
