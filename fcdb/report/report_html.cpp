// report_html.cpp: the page of `fcdb recover --report FILE.html`. First what the report says in
// words (the facts, the code page, the damaged blocks), then the block map, whose cells are
// single blocks for a small file and runs of blocks for a large one (so that a file of 32768
// blocks is one screen), coloured by the most telling kind among them, then the rows with their
// status and blocks, in pages for a large file. No scripts: the pages are anchors and CSS.
#include "report/report_html.h"

#include "encoding/choice.h"
#include "fcformat.h"
#include "formats/writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace fcdb {

namespace {

using nlohmann::json;

// Cells drawn at most: one block each up to 2048 blocks, beyond that as many blocks to a cell
// as it takes (16 for a 4 MiB file of 32768 blocks).
constexpr int64_t kMaxCells = 2048;
// What drawing the map may cost, in cells touched: the entries of a real report are disjoint,
// so each touches its own cells; an odd report's overlapping entries stop being drawn here.
constexpr int64_t kMaxTouches = 8 * kMaxCells + 4 * FC_MAX_BLOCKS;
// Entries reaching past this block (128 TiB into a file) are not drawn: no file reaches it, and
// the bytes of blocks below it are far from overflowing.
constexpr int64_t kFarthestBlock = int64_t{1} << 40;
// Rows in each page of the rows table.
constexpr std::size_t kRowsPerPage = 500;

// A cell's classes, the most telling first: a cell of several blocks takes the first one it holds.
constexpr std::array<const char *, 11> kClasses = {"damaged", "lost", "record partial", "record found", "record intact",
                                                   "record",  "form", "spec",           "header",       "other",
                                                   "free"};
const char *const kKinds[] = {"header", "form", "spec", "record", "free", "damaged", "lost"};
const char *const kStatuses[] = {"intact", "found", "partial"};

std::string esc(const std::string &text) { return htmlEscape(text); }

// A JSON value as text: strings as they are, null as "none", arrays joined by commas.
std::string text(const json &v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "none";
    if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
    if (v.is_array()) {
        std::string out;
        for (const json &e : v) out += (out.empty() ? "" : ", ") + text(e);
        return out;
    }
    if (v.is_object()) {
        std::string out;
        for (auto it = v.begin(); it != v.end(); ++it)
            out += (out.empty() ? "" : ", ") + it.key() + " " + text(it.value());
        return out;
    }
    return v.dump();
}

template <std::size_t N>
bool among(const char *const (&names)[N], const std::string &name) {
    return std::find_if(std::begin(names), std::end(names), [&](const char *n) { return name == n; }) !=
           std::end(names);
}

std::string bytesOf(int64_t first, int64_t last) {
    return std::to_string(first * FC_BLOCK_SIZE) + "-" + std::to_string((last + 1) * FC_BLOCK_SIZE - 1);
}

std::string blocksOf(int64_t first, int64_t last) {
    return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

bool flag(const json &object, const char *key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

int64_t number(const json &object, const char *key, int64_t otherwise) {
    if (!object.is_object()) return otherwise;
    auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : otherwise;
}

std::string stringAt(const json &object, const char *key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The report's value at key, or null; read where it is, since a copy of an array is freed by a
// destructor that allocates.
const json &at(const json &object, const char *key) {
    static const json kNone;
    if (!object.is_object()) return kNone;
    auto it = object.find(key);
    return it != object.end() ? *it : kNone;
}

// The index in kClasses of a map entry's kind (and a record's status).
std::size_t classOf(const json &entry) {
    const std::string kind = stringAt(entry, "kind");
    std::string cls = among(kKinds, kind) ? kind : "other";
    if (kind == "record") {
        const std::string status = stringAt(entry, "status");
        if (among(kStatuses, status)) cls += " " + status;
    }
    return static_cast<std::size_t>(std::find(kClasses.begin(), kClasses.end(), cls) - kClasses.begin());
}

// What a one-block cell's title says of the map entry it belongs to: its kind, its blocks when
// there are more than one, and every other key of the entry ("row 3", "status intact", "problem ...").
std::string entryText(const json &entry, int64_t first, int64_t last) {
    std::string kind = stringAt(entry, "kind");
    std::string out = kind.empty() ? "unknown" : kind;
    if (last > first)
        out +=
            ", blocks " + std::to_string(first) + "-" + std::to_string(last) + " (bytes " + bytesOf(first, last) + ")";
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (it.key() == "first" || it.key() == "last" || it.key() == "kind") continue;
        out += ", " + it.key() + " " + text(it.value());
    }
    return out;
}

struct Map {
    int64_t blocks = 0;  // the blocks the map covers: up to its last entry's last block
    int64_t perCell = 1; // blocks in each cell
    int64_t undrawn = 0; // entries left out (the work bound)
    std::string cells;
};

// The map's valid entries (0 <= first <= last < kFarthestBlock).
template <class Each>
void forEachEntry(const json &report, Each each) {
    const json &map = at(report, "map");
    if (!map.is_array()) return;
    for (const json &entry : map) {
        const int64_t first = number(entry, "first", -1), last = number(entry, "last", -1);
        if (first >= 0 && last >= first && last < kFarthestBlock) each(entry, first, last);
    }
}

Map drawMap(const json &report) {
    Map m;
    forEachEntry(report, [&](const json &, int64_t, int64_t last) { m.blocks = std::max(m.blocks, last + 1); });
    if (m.blocks == 0) return m;
    m.perCell = (m.blocks + kMaxCells - 1) / kMaxCells;
    const auto cellCount = static_cast<std::size_t>((m.blocks + m.perCell - 1) / m.perCell);
    std::vector<std::array<int64_t, kClasses.size()>> counts(cellCount, std::array<int64_t, kClasses.size()>{});
    std::vector<std::string> titles(m.perCell == 1 ? cellCount : 0);
    int64_t touched = 0;
    forEachEntry(report, [&](const json &entry, int64_t first, int64_t last) {
        const int64_t from = first / m.perCell, to = last / m.perCell;
        if (touched + (to - from + 1) > kMaxTouches) {
            ++m.undrawn;
            return;
        }
        touched += to - from + 1;
        const std::size_t cls = classOf(entry);
        for (int64_t c = from; c <= to; ++c) {
            const int64_t lo = std::max(first, c * m.perCell), hi = std::min(last, (c + 1) * m.perCell - 1);
            counts[static_cast<std::size_t>(c)][cls] += hi - lo + 1;
        }
        if (m.perCell == 1) {
            const std::string about = entryText(entry, first, last);
            for (int64_t b = first; b <= last; ++b) titles[static_cast<std::size_t>(b)] = about;
        }
    });
    for (std::size_t c = 0; c < cellCount; ++c) {
        const int64_t first = static_cast<int64_t>(c) * m.perCell;
        const int64_t last = std::min(m.blocks, first + m.perCell) - 1;
        const auto &n = counts[c];
        const auto top = std::find_if(n.begin(), n.end(), [](int64_t k) { return k > 0; });
        const char *cls = top == n.end() ? "unmapped" : kClasses[static_cast<std::size_t>(top - n.begin())];
        std::string title;
        if (m.perCell == 1) {
            title = "block " + std::to_string(first) + " (bytes " + bytesOf(first, first) +
                    "): " + (titles[c].empty() ? "not in the map" : titles[c]);
        } else {
            title = "blocks " + blocksOf(first, last) + " (bytes " + bytesOf(first, last) + "):";
            bool any = false;
            for (std::size_t k = 0; k < n.size(); ++k)
                if (n[k]) {
                    title += std::string(any ? ", " : " ") + kClasses[k] + " " + std::to_string(n[k]);
                    any = true;
                }
            if (!any) title += " not in the map";
        }
        m.cells += std::string("<i class=\"") + cls + "\" title=\"" + esc(title) + "\"></i>";
    }
    return m;
}

void fact(std::string &out, const std::string &name, const std::string &value) {
    out += "<tr><th>" + esc(name) + "</th><td>" + esc(value) + "</td></tr>\n";
}

void facts(const json &r, std::string &out) {
    out += "<section>\n<h2>Facts</h2>\n<table class=\"facts\">\n";
    if (r.contains("file")) fact(out, "file", text(r["file"]));
    if (r.contains("size")) fact(out, "size", text(r["size"]) + " bytes");
    if (r.contains("variant")) {
        std::string v = text(r["variant"]);
        if (flag(r, "variantGuessed")) v += " (guessed from the blocks: the header has no signature)";
        fact(out, "variant", v);
    }
    if (r.contains("blocks") && r["blocks"].is_object())
        fact(out, "blocks",
             text(r["blocks"].value("read", json())) + " read of " + text(r["blocks"].value("total", json())));
    if (r.contains("records") && r["records"].is_object()) {
        const json &records = r["records"];
        for (const char *status : {"intact", "found", "partial", "lost"})
            if (records.contains(status)) fact(out, std::string("records ") + status, text(records[status]));
        for (auto it = records.begin(); it != records.end(); ++it)
            if (!among(kStatuses, it.key()) && it.key() != "lost") fact(out, "records " + it.key(), text(it.value()));
    }
    if (r.contains("rows") && r["rows"].is_array()) fact(out, "rows written", std::to_string(r["rows"].size()));
    if (r.contains("names")) {
        std::string names = text(r["names"]);
        fact(out, "field names",
             names == "form"       ? "from the form"
             : names == "numbered" ? "numbered (Field 1 ...)"
                                   : names);
    }
    if (r.contains("fields")) fact(out, "fields", text(r["fields"]));
    if (r.contains("encoding")) {
        const EncodingChoice choice = choiceFromJson(r["encoding"]);
        fact(out, "code page", choice.encoding.empty() ? text(r["encoding"]) : describeChoice(choice));
        if (choice.guess && choice.guess->warning) fact(out, "code page doubt", *choice.guess->warning);
    }
    if (r.contains("header") && r["header"].is_object())
        for (auto it = r["header"].begin(); it != r["header"].end(); ++it)
            fact(out, "header " + it.key(), text(it.value()));
    // Anything else the report holds, as it is.
    static const char *const kShown[] = {"file",    "size",    "variant", "variantGuessed", "blocks",
                                         "records", "rows",    "names",   "fields",         "header",
                                         "map",     "damaged", "schema",  "encoding"};
    for (auto it = r.begin(); it != r.end(); ++it)
        if (!among(kShown, it.key())) fact(out, it.key(), text(it.value()));
    out += "</table>\n</section>\n";
}

void damage(const json &r, std::string &out) {
    out += "<section>\n<h2>Damaged blocks</h2>\n";
    const json &damaged = at(r, "damaged");
    if (!damaged.is_array() || damaged.empty()) {
        out += "<p>No block is damaged.</p>\n</section>\n";
        return;
    }
    out += "<table class=\"damaged\">\n<tr><th>block</th><th>bytes</th><th>what is wrong</th></tr>\n";
    for (const json &d : damaged) {
        if (!d.is_object()) continue;
        out += "<tr><td>" + esc(text(d.value("block", json()))) + "</td><td>";
        const json &bytes = at(d, "bytes");
        if (bytes.is_array() && bytes.size() == 2)
            out += esc(text(bytes[0]) + "-" + text(bytes[1]));
        else
            out += esc(text(bytes));
        out += "</td><td>" + esc(text(d.value("problem", json()))) + "</td></tr>\n";
    }
    out += "</table>\n</section>\n";
}

void legend(std::string &out) {
    static const char *const kLegend[][2] = {{"header", "header"},
                                             {"form", "form"},
                                             {"spec", "column spec"},
                                             {"record intact", "record, intact"},
                                             {"record found", "record, found"},
                                             {"record partial", "record, partial"},
                                             {"free", "free"},
                                             {"damaged", "damaged"},
                                             {"lost", "lost"}};
    out += "<ul class=\"legend\">";
    for (const auto &l : kLegend) out += std::string("<li><i class=\"") + l[0] + "\"></i>" + l[1] + "</li>";
    out += "</ul>\n";
}

void blockMap(const json &r, std::string &out) {
    const Map m = drawMap(r);
    out += "<section class=\"map\">\n<h2>Block map</h2>\n";
    legend(out);
    if (m.perCell == 1)
        out += "<p>" + std::to_string(m.blocks) + " blocks of " + std::to_string(FC_BLOCK_SIZE) +
               " bytes, one cell each; hover over a cell for its block, bytes and object.</p>\n";
    else
        out += "<p>" + std::to_string(m.blocks) + " blocks of " + std::to_string(FC_BLOCK_SIZE) + " bytes, " +
               std::to_string(m.perCell) +
               " to a cell, each coloured by the most telling kind it holds (damage first); hover over a cell "
               "for its blocks, bytes and what they hold.</p>\n";
    out += "<div class=\"grid\">" + m.cells + "</div>\n";
    if (m.undrawn > 0) out += "<p>" + std::to_string(m.undrawn) + " further map entries are not drawn.</p>\n";
    out += "</section>\n";
}

// Each row's blocks, from the map's record entries that name it: "10-11, 15".
std::vector<std::string> rowBlocks(const json &r, std::size_t rows) {
    std::vector<std::string> blocks(rows);
    forEachEntry(r, [&](const json &entry, int64_t first, int64_t last) {
        const int64_t row = number(entry, "row", -1);
        if (row < 0 || static_cast<uint64_t>(row) >= rows) return;
        std::string &b = blocks[static_cast<std::size_t>(row)];
        b += (b.empty() ? "" : ", ") + blocksOf(first, last);
    });
    return blocks;
}

void rowLine(const json &row, std::size_t index, const std::string &blocks, std::string &out) {
    const std::string status = stringAt(row, "status");
    out += "<tr class=\"" + std::string(among(kStatuses, status) ? status : "other") + "\"><td>" +
           std::to_string(index + 1) + "</td><td>" + esc(status.empty() ? text(at(row, "status")) : status) +
           "</td><td>" + esc(blocks.empty() ? text(at(row, "block")) : blocks) + "</td><td>";
    const json &missing = at(row, "missing");
    if (!missing.is_null()) out += esc("fields " + text(missing));
    out += "</td></tr>\n";
}

void rowsTable(const json &r, std::string &out) {
    const json &rows = at(r, "rows");
    if (!rows.is_array()) return;
    out += "<section class=\"rows\">\n<h2>Rows</h2>\n";
    if (rows.empty()) {
        out += "<p>No row was written.</p>\n</section>\n";
        return;
    }
    const std::vector<std::string> blocks = rowBlocks(r, rows.size());
    const std::size_t pages = (rows.size() + kRowsPerPage - 1) / kRowsPerPage;
    const auto pageName = [](std::size_t p) { return "rows-" + std::to_string(p + 1); };
    const auto span = [&](std::size_t p) {
        return std::to_string(p * kRowsPerPage + 1) + "-" +
               std::to_string(std::min(rows.size(), (p + 1) * kRowsPerPage));
    };
    out += "<p>" + std::to_string(rows.size()) + " rows in the order they were written" +
           (pages > 1 ? ", " + std::to_string(kRowsPerPage) + " to a page." : std::string(".")) + "</p>\n";
    out += "<div class=\"paged\">\n";
    for (std::size_t p = 0; p < pages; ++p) {
        out += "<section id=\"" + pageName(p) + "\">\n";
        // Each page names the others where it begins, the browser having scrolled there.
        if (pages > 1) {
            out += "<nav class=\"pages\">";
            for (std::size_t q = 0; q < pages; ++q)
                out += q == p ? "<b>" + span(q) + "</b> " : "<a href=\"#" + pageName(q) + "\">" + span(q) + "</a> ";
            out += "</nav>\n";
        }
        out += "<table class=\"rows\">\n<tr><th>row</th><th>status</th><th>blocks</th><th>unreadable</th></tr>\n";
        for (std::size_t i = p * kRowsPerPage; i < std::min(rows.size(), (p + 1) * kRowsPerPage); ++i)
            rowLine(rows[i], i, blocks[i], out);
        out += "</table>\n</section>\n";
    }
    out += "</div>\n</section>\n";
}

constexpr const char *kStyle =
    "body{font-family:sans-serif;margin:1em;color:#222;max-width:72em}\n"
    "section{margin-bottom:1.5em}\n"
    ".grid{display:flex;flex-wrap:wrap;gap:1px;line-height:0}\n"
    ".grid i,.legend i{display:inline-block;width:10px;height:10px;background:#ccc}\n"
    ".grid i:hover{outline:2px solid #000;position:relative}\n"
    ".legend{margin:0 0 .8em;padding:0;list-style:none;display:flex;flex-wrap:wrap;gap:.4em 1.2em}\n"
    ".legend i{margin-right:.3em;vertical-align:middle}\n"
    "i.header{background:#7a7a7a}i.form{background:#2f6fd6}i.spec{background:#8a4fd0}\n"
    "i.record{background:#2e9e48}i.record.found{background:#17a2a2}i.record.partial{background:#e0a020}\n"
    "i.free{background:#e4e4e4}i.damaged{background:#d62f2f}i.lost{background:#5a1010}i.other{background:#f0f}\n"
    "i.unmapped{background:#fff;outline:1px dotted #999}\n"
    "table{border-collapse:collapse}th,td{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top}\n"
    "th{background:#f0f0f0;font-weight:normal}\n"
    "tr.found td:nth-child(2){color:#0d6f6f}tr.partial td:nth-child(2){color:#9a6a00}\n"
    ".pages{margin:.5em 0;line-height:1.6}.pages a,.pages b{margin-right:.5em}\n"
    // One page of rows at a time: the one the address names, the first when it names none.
    ".paged>section{display:none}\n"
    ".paged>section:target,.paged:not(:has(section:target))>section:first-child{display:block}\n";

} // namespace

std::string renderRecoveryMap(const json &report) {
    static const json kEmpty = json::object();
    const json &r = report.is_object() ? report : kEmpty;
    const std::string file = stringAt(r, "file");
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Recovery of " +
                      esc(file) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n<h1>Recovery of " +
                      esc(file) + "</h1>\n";
    facts(r, out);
    damage(r, out);
    blockMap(r, out);
    rowsTable(r, out);
    out += "</body>\n</html>\n";
    return out;
}

} // namespace fcdb
