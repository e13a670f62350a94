// report_html.cpp: the block map page of `fcdb recover --report FILE.html`. Each block is one
// cell whose class names its kind (and a record's status) and whose title gives the block, its
// bytes and the object it belongs to; the facts of the report stand beside the map.
#include "recover/report_html.h"

#include "fcformat.h"
#include "formats/writer.h"

#include <algorithm>
#include <cstdint>

namespace fcdb {

namespace {

using nlohmann::json;

// Cells drawn at most: twice the blocks a file can name, so that a file with a long tail of
// bytes past its last block still gets a bounded page.
constexpr int64_t kMaxCells = 2 * FC_MAX_BLOCKS;

// These names double as CSS classes, so a kind added here also needs a colour rule in kStyle, a
// legend entry in renderRecoveryMap and a larger array bound in known().
const char *const kKinds[] = {"header", "form", "spec", "record", "free", "damaged", "lost"};
// The statuses of a record that still has cells of its own. "lost" is not among them, so facts()
// names it separately wherever it goes through the record counts.
const char *const kStatuses[] = {"intact", "found", "partial"};

std::string esc(const std::string &text) { return htmlEscape(text); }

// A JSON value as text: strings as they are, null as "none", arrays joined by commas.
std::string text(const json &v) {
    // Taken as the bare string, since dump() would put it in JSON quotes.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "none";
    if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
    if (v.is_array()) {
        std::string out;
        // Elements go through text() again, so nested arrays and objects come out flat: [2176,
        // 2303] gives "2176, 2303".
        for (const json &e : v) out += (out.empty() ? "" : ", ") + text(e);
        return out;
    }
    if (v.is_object()) {
        std::string out;
        // nlohmann's default object keeps its keys sorted, so {"b": 1, "a": 2} reads "a 2, b 1"
        // whatever order they were added in.
        for (auto it = v.begin(); it != v.end(); ++it)
            out += (out.empty() ? "" : ", ") + it.key() + " " + text(it.value());
        return out;
    }
    return v.dump();
}

// The bound in the parameter type makes a kKinds of another length fail to compile here.
bool known(const char *const (&names)[7], const std::string &name) {
    return std::find_if(std::begin(names), std::end(names), [&](const char *n) { return name == n; }) !=
           std::end(names);
}

bool knownStatus(const std::string &status) {
    return std::find_if(std::begin(kStatuses), std::end(kStatuses), [&](const char *n) { return status == n; }) !=
           std::end(kStatuses);
}

// Both block numbers are inclusive, and so is the last byte, hence the + 1 and - 1. With blocks of
// 128 bytes, block 17 alone gives 17 * 128 = 2176 to 18 * 128 - 1 = 2303.
std::string bytesOf(int64_t first, int64_t last) {
    return std::to_string(first * FC_BLOCK_SIZE) + "-" + std::to_string((last + 1) * FC_BLOCK_SIZE - 1);
}

// A missing key or a value that is not a boolean counts as false; get<bool>() on another type
// would throw.
bool flag(const json &object, const char *key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Only integers are taken: a missing key, a string or a fraction such as 3.5 gives the fallback,
// which lets mapCells use -1 as its sign of an unusable entry.
int64_t number(const json &object, const char *key, int64_t otherwise) {
    if (!object.is_object()) return otherwise;
    auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : otherwise;
}

// Missing and wrongly typed values both give the empty string, which entryText turns into
// "unknown" and mapCells into the class "other".
std::string stringAt(const json &object, const char *key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What a cell's title says of the map entry it belongs to: its kind, its blocks when there are
// more than one, and every other key of the entry ("row 3", "status intact", "problem ...").
std::string entryText(const json &entry, int64_t first, int64_t last) {
    // The result is plain text that mapCells escapes as a whole. A record of blocks 3-4 with row 3
    // reads "record, blocks 3-4 (bytes 384-639), row 3".
    std::string kind = stringAt(entry, "kind");
    std::string out = kind.empty() ? "unknown" : kind;
    if (last > first)
        out +=
            ", blocks " + std::to_string(first) + "-" + std::to_string(last) + " (bytes " + bytesOf(first, last) + ")";
    // it.key() needs an object; mapCells ensures it, because number() gives -1 for anything else
    // and such an entry is skipped before this call.
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (it.key() == "first" || it.key() == "last" || it.key() == "kind") continue;
        out += ", " + it.key() + " " + text(it.value());
    }
    return out;
}

// Appends the cells to out and sets both counters: drawn is the number of cells written, left the
// number of blocks passed over once kMaxCells was reached.
void mapCells(const json &report, std::string &out, int64_t &drawn, int64_t &left) {
    drawn = left = 0;
    // Looked up with contains() first, as operator[] on a const object must not be given a missing
    // key. The pointer avoids copying the map.
    const json *map = report.contains("map") ? &report["map"] : nullptr;
    if (!map || !map->is_array()) return;
    for (const json &entry : *map) {
        int64_t first = number(entry, "first", -1), last = number(entry, "last", -1);
        // Entries without a usable block range are dropped here and count neither as drawn nor as
        // left.
        if (first < 0 || last < first) continue;
        std::string kind = stringAt(entry, "kind");
        // cls goes into the page unescaped, so only names from the fixed lists may enter it. An
        // unlisted kind is coloured as "other", and its real name still shows in the title.
        std::string cls = known(kKinds, kind) ? kind : "other";
        std::string status = stringAt(entry, "status");
        // The space makes two classes, "record found", which the i.record.found rule matches. A
        // record of unknown status keeps the plain record colour.
        if (cls == "record" && knownStatus(status)) cls += " " + status;
        // Built once per entry, since every block of the run repeats the same text.
        const std::string about = esc(entryText(entry, first, last));
        for (int64_t b = first; b <= last; ++b) {
            // Checked for each block, so that an entry claiming a huge range cannot make the loop
            // long.
            if (drawn >= kMaxCells) {
                // Block b itself is not drawn, hence the + 1: for an entry of blocks 10-19 stopped
                // at b = 15, 5 are left. The break ends only this entry; later ones arrive here at
                // their first block and add their whole length.
                left += last - b + 1;
                break;
            }
            out += "<i class=\"" + cls + "\" title=\"block " + std::to_string(b) + " (bytes " + bytesOf(b, b) +
                   "): " + about + "\"></i>";
            ++drawn;
        }
    }
}

// Escapes both texts itself, so callers pass them plain; text escaped beforehand would show its
// entities on the page.
void fact(std::string &out, const std::string &name, const std::string &value) {
    out += "<tr><th>" + esc(name) + "</th><td>" + esc(value) + "</td></tr>\n";
}

// r must be an object. Known keys come first in a fixed order, then the unknown ones, then the
// table of damaged blocks.
void facts(const json &r, std::string &out) {
    out += "<table class=\"facts\">\n";
    if (r.contains("file")) fact(out, "file", text(r["file"]));
    if (r.contains("size")) fact(out, "size", text(r["size"]) + " bytes");
    if (r.contains("variant")) {
        std::string v = text(r["variant"]);
        if (flag(r, "variantGuessed")) v += " (guessed from the blocks: the header has no signature)";
        fact(out, "variant", v);
    }
    // value() throws on anything but an object, hence the type check. A missing count becomes null
    // and reads "none".
    if (r.contains("blocks") && r["blocks"].is_object())
        fact(out, "blocks",
             text(r["blocks"].value("read", json())) + " read of " + text(r["blocks"].value("total", json())));
    if (r.contains("records") && r["records"].is_object()) {
        const json &records = r["records"];
        // Named one by one to keep this order, which the sorted keys would not give; the loop
        // after it adds only the counts not listed here.
        for (const char *status : {"intact", "found", "partial", "lost"})
            if (records.contains(status)) fact(out, std::string("records ") + status, text(records[status]));
        for (auto it = records.begin(); it != records.end(); ++it)
            if (!knownStatus(it.key()) && it.key() != "lost") fact(out, "records " + it.key(), text(it.value()));
    }
    if (r.contains("rows") && r["rows"].is_array()) fact(out, "rows written", std::to_string(r["rows"].size()));
    if (r.contains("names")) {
        // The two known words are spelled out; any other value is shown as it stands.
        std::string names = text(r["names"]);
        fact(out, "field names",
             names == "form"       ? "from the form"
             : names == "numbered" ? "numbered (Field 1 ...)"
                                   : names);
    }
    if (r.contains("fields")) fact(out, "fields", text(r["fields"]));
    if (r.contains("header") && r["header"].is_object())
        for (auto it = r["header"].begin(); it != r["header"].end(); ++it)
            fact(out, "header " + it.key(), text(it.value()));
    // Anything else the report holds, as it is.
    static const char *const kShown[] = {"file",    "size",    "variant", "variantGuessed", "blocks",
                                         "records", "rows",    "names",   "fields",         "header",
                                         "map",     "damaged", "schema"};
    // A key given its own line above must also stand in kShown, or it appears twice. The map and
    // damaged keys are there because they are drawn elsewhere.
    for (auto it = r.begin(); it != r.end(); ++it)
        if (std::find(std::begin(kShown), std::end(kShown), it.key()) == std::end(kShown))
            fact(out, it.key(), text(it.value()));
    out += "</table>\n";

    if (!r.contains("damaged") || !r["damaged"].is_array() || r["damaged"].empty()) return;
    out += "<h2>Damaged blocks</h2>\n<table class=\"damaged\">\n<tr><th>block</th><th>bytes</th><th>what is "
           "wrong</th></tr>\n";
    for (const json &d : r["damaged"]) {
        // value() below would throw on an entry that is not an object.
        if (!d.is_object()) continue;
        out += "<tr><td>" + esc(text(d.value("block", json()))) + "</td><td>";
        // Read where it is: a copy of an array is freed by a destructor that allocates.
        static const json kNone;
        // Both arms are const lvalues, so the reference binds to the value itself; a temporary
        // json() in the second arm would turn the whole expression into a copy.
        const json &bytes = d.contains("bytes") ? d["bytes"] : kNone;
        // A pair is a first and last byte and reads "2176-2303"; any other shape goes through
        // text(), null giving "none".
        if (bytes.is_array() && bytes.size() == 2)
            out += esc(text(bytes[0]) + "-" + text(bytes[1]));
        else
            out += esc(text(bytes));
        out += "</td><td>" + esc(text(d.value("problem", json()))) + "</td></tr>\n";
    }
    out += "</table>\n";
}

// Rule order matters: ".grid i" and "i.header" have equal specificity, so the kind colours win
// over the default #ccc only by coming later. The two-class status rules outrank i.record by
// themselves.
constexpr const char *kStyle =
    "body{font-family:sans-serif;margin:1em;color:#222}\n"
    ".page{display:flex;flex-wrap:wrap;gap:2em;align-items:flex-start}\n"
    ".map{flex:1 1 32em;max-width:64em}\n"
    ".grid{display:flex;flex-wrap:wrap;gap:1px;line-height:0}\n"
    ".grid i,.legend i{display:inline-block;width:10px;height:10px;background:#ccc}\n"
    ".grid i:hover{outline:2px solid #000;position:relative}\n"
    ".legend{margin:0 0 .8em;padding:0;list-style:none;display:flex;flex-wrap:wrap;gap:.4em 1.2em}\n"
    ".legend i{margin-right:.3em;vertical-align:middle}\n"
    "i.header{background:#7a7a7a}i.form{background:#2f6fd6}i.spec{background:#8a4fd0}\n"
    "i.record{background:#2e9e48}i.record.found{background:#17a2a2}i.record.partial{background:#e0a020}\n"
    "i.free{background:#e4e4e4}i.damaged{background:#d62f2f}i.lost{background:#5a1010}i.other{background:#f0f}\n"
    "table{border-collapse:collapse}th,td{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top}\n"
    "th{background:#f0f0f0;font-weight:normal}\n";

} // namespace

std::string renderRecoveryMap(const json &report) {
    static const json kEmpty = json::object();
    // A report that is not an object is treated as an empty one, giving a complete page with no
    // cells and no facts.
    const json &r = report.is_object() ? report : kEmpty;
    std::string file = stringAt(r, "file");
    std::string cells;
    int64_t drawn = 0, left = 0;
    // The cells are made before the page text because their count is printed above the grid.
    mapCells(r, cells, drawn, left);

    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Recovery of " +
                      esc(file) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n<h1>Recovery of " +
                      esc(file) +
                      "</h1>\n<div class=\"page\">\n<section class=\"map\">\n<h2>Block map</h2>\n"
                      "<ul class=\"legend\">";
    // The first of each pair is a class string exactly as mapCells builds it, so that a legend
    // swatch gets the same colour as its cells.
    static const char *const kLegend[][2] = {{"header", "header"},
                                             {"form", "form"},
                                             {"spec", "column spec"},
                                             {"record intact", "record, intact"},
                                             {"record found", "record, found"},
                                             {"record partial", "record, partial"},
                                             {"free", "free"},
                                             {"damaged", "damaged"},
                                             {"lost", "lost"}};
    for (const auto &l : kLegend) out += std::string("<li><i class=\"") + l[0] + "\"></i>" + l[1] + "</li>";
    out += "</ul>\n<p>" + std::to_string(drawn) + " blocks of " + std::to_string(FC_BLOCK_SIZE) +
           " bytes, one cell each; hover over a cell for its block, bytes and object.</p>\n<div class=\"grid\">" +
           cells + "</div>\n";
    if (left > 0) out += "<p>" + std::to_string(left) + " further blocks are not drawn.</p>\n";
    out += "</section>\n<aside>\n<h2>Facts</h2>\n";
    facts(r, out);
    out += "</aside>\n</div>\n</body>\n</html>\n";
    return out;
}

} // namespace fcdb
