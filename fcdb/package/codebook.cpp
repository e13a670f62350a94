// codebook.cpp: the codebook's two forms, from one description.
#include "package/codebook.h"

#include "encoding/detector.h"

#include "fcfilter.h"
#include "fcformat.h"

namespace fcdb {

// ordered_json writes keys in the order they are added here, so moving a statement changes the
// output's layout.
nlohmann::ordered_json codebookJson(const Codebook &c) {
    using J = nlohmann::ordered_json;
    J j;
    j["schema"] = "fcdb-codebook/1";
    j["original"] = {{"file", c.original}, {"source", c.source}, {"size", c.size}, {"sha256", c.sha256}};
    j["format"] = {
        {"name", FCFILTER_FORMAT_NAME}, {"puid", FC_PUID}, {"mime_type", FC_MIME_TYPE}, {"variant", c.variant}};
    j["records"] = c.records;
    j["header_records"] = c.headerRecords;
    // ordered_json keeps its members in a vector, and adding a key may move the earlier ones. This
    // reference, like warnings below, must therefore not be used once the next key of j is added.
    J &fields = j["fields"];
    // Without this an empty list would come out as null instead of [].
    fields = J::array();
    for (std::size_t i = 0; i < c.fields.size(); ++i)
        fields.push_back({{"position", i + 1},
                          {"name", c.fields[i].name},
                          {"column", c.fields[i].column},
                          {"width", c.fields[i].width}});
    j["encoding"] = choiceJson(c.encoding);
    J &warnings = j["warnings"];
    warnings = J::array();
    for (const Problem &p : c.warnings) warnings.push_back({{"id", problemId(p.kind)}, {"text", problem(p)}});
    j["validation"] = c.level;
    // The key is written either way, with null when there was no recovery, so a reader need not
    // test whether it is there.
    if (c.recovery)
        j["recovery"] = {{"summary", c.recovery->summary},
                         {"intact", c.recovery->counts.intact},
                         {"found", c.recovery->counts.found},
                         {"partial", c.recovery->counts.partial},
                         {"lost", c.recovery->counts.lost}};
    else
        j["recovery"] = nullptr;
    j["data"] = c.data;
    return j;
}

namespace {

// A table cell: its bars and line breaks would end the cell or the row.
std::string cell(const std::string &s) {
    // "a|b" becomes "a\|b", and each line break character becomes one space, so "\r\n" leaves two.
    std::string out;
    for (const char ch : s) {
        if (ch == '|')
            out += "\\|";
        else if (ch == '\n' || ch == '\r')
            out += ' ';
        else
            out += ch;
    }
    return out;
}

} // namespace

// Builds the same description as codebookJson in Markdown, so a field added to Codebook needs a
// line in both. Names and texts that may hold bars or line breaks pass through cell().
std::string codebookMarkdown(const Codebook &c) {
    std::string s = "# Codebook: " + cell(c.source) + "\n\n";
    s += "- Original: `" + c.original + "` (" + std::to_string(c.size) + " bytes, SHA-256 " + c.sha256 + ")\n";
    // The macros are joined to the neighbouring literals at compile time, which works only while
    // they are string literals themselves.
    s += "- Format: " FCFILTER_FORMAT_NAME ", " + c.variant + " variant (PUID " FC_PUID ", " FC_MIME_TYPE ")\n";
    s += "- Records: " + std::to_string(c.records) + " (the header counts " + std::to_string(c.headerRecords) + ")\n";
    s += "- Code page: " + c.encoding.encoding;
    // A guess is there only when the code page was detected; without one it is reported as given.
    // Runner-up and language are each left out when absent.
    if (const auto &g = c.encoding.guess) {
        s += " (detected, confidence " + confidenceText(g->confidence);
        if (g->runnerUp) s += "; runner-up " + *g->runnerUp;
        if (!g->language.empty()) s += "; language " + g->language;
        s += ")";
    } else {
        s += " (given)";
    }
    s += "\n- Validation: " + c.level + "\n";
    if (c.recovery) s += "- Recovery: " + c.recovery->summary + "\n";
    s += "- Data: ";
    // The comma goes before every name but the first: two files give `a`, `b`.
    for (std::size_t i = 0; i < c.data.size(); ++i) s += (i ? ", `" : "`") + c.data[i] + "`";
    s += "\n\n## Fields\n\n| # | name in the file | column | width |\n|---|---|---|---|\n";
    // Positions count from 1, as in the JSON form, and the four cells must match the table's
    // header above.
    for (std::size_t i = 0; i < c.fields.size(); ++i)
        s += "| " + std::to_string(i + 1) + " | " + cell(c.fields[i].name) + " | " + cell(c.fields[i].column) + " | " +
             std::to_string(c.fields[i].width) + " |\n";
    s += "\n## Warnings\n\n";
    if (c.warnings.empty()) s += "None.\n";
    // cell() keeps a warning with line breaks in it on its one list line.
    for (const Problem &p : c.warnings) s += "- `" + std::string(problemId(p.kind)) + "`: " + cell(problem(p)) + "\n";
    return s;
}

} // namespace fcdb
