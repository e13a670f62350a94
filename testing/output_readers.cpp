// output_readers.cpp: the strict readers of fcdb's outputs.
#include "output_readers.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <utility>

namespace fcoutput {
namespace {

// The message argument is evaluated even when ok is true, so whatever builds it must be valid on
// success too.
void Require(bool ok, const std::string &what) {
    if (!ok) throw MalformedOutput(what);
}

// A JSON object as written: its keys and string values in document order.
using JsonPairs = std::vector<std::pair<std::string, std::string>>;

// Collects the objects of a JSON text in order, in linear time (an ordered_json object looks its
// keys up in a list, which is quadratic on wide tables). Anything but objects of strings, at the
// top level or in one top-level array, counts as malformed.
struct JsonObjectsReader : nlohmann::json_sax<nlohmann::json> {
    std::vector<JsonPairs> objects;
    // Set by key() and used by the string() call that follows, since the parser reports a member's
    // name and its value as separate events.
    std::string key_;
    int depth = 0;
    bool wellFormed = true;

    // The assignment yields false, and a false return makes the parser stop, so one unexpected
    // value both marks the text malformed and ends the parse.
    bool null() override { return wellFormed = false; }
    bool boolean(bool) override { return wellFormed = false; }
    bool number_integer(number_integer_t) override { return wellFormed = false; }
    bool number_unsigned(number_unsigned_t) override { return wellFormed = false; }
    bool number_float(number_float_t, const string_t &) override { return wellFormed = false; }
    bool binary(binary_t &) override { return wellFormed = false; }
    bool string(string_t &value) override {
        // Depth 1 means directly inside a record. A string at depth 0 belongs to no object, and
        // objects.back() would then have nothing to refer to.
        if (depth != 1) return wellFormed = false;
        // Pairs are appended rather than looked up, so a repeated key stays visible and fails the
        // column comparison later.
        objects.back().emplace_back(key_, value);
        return true;
    }
    bool start_object(std::size_t) override {
        // An object nested in a record raises depth to 2 and is refused. Sibling records pass
        // because end_object brings depth back to 0 between them.
        if (++depth != 1) return wellFormed = false;
        objects.emplace_back();
        return true;
    }
    bool key(string_t &k) override {
        key_ = k;
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    // An array is accepted only outside a record; as a member's value it arrives at depth 1 and
    // stops the parse.
    bool start_array(std::size_t) override { return depth == 0 || (wellFormed = false); }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return wellFormed = false;
    }
};

std::vector<JsonPairs> readJsonObjects(const std::string &text, const char *what) {
    JsonObjectsReader reader;
    bool parsed = nlohmann::json::sax_parse(text, &reader);
    Require(parsed && reader.wellFormed, std::string(what) + ": not well-formed");
    return reader.objects;
}

Table fromJsonObjects(const std::vector<JsonPairs> &objects, const std::vector<std::string> &columns) {
    // The braces make a table of one row, the column names, so an input without records still
    // gives a header.
    Table t{columns};
    for (const JsonPairs &o : objects) {
        // This equality also keeps columns[c] in range in the loop below.
        Require(o.size() == columns.size(), "JSON: record is not an object of every column");
        std::vector<std::string> row;
        for (size_t c = 0; c < o.size(); ++c) {
            Require(o[c].first == columns[c], "JSON: keys differ from the columns");
            row.push_back(o[c].second);
        }
        t.push_back(row);
    }
    return t;
}

Table readSqliteTable(sqlite3 *db, const std::string &tableName) {
    // The name is quoted as an SQL identifier with inner quotes doubled: a"b becomes "a""b". It
    // has to be spliced in because a table name cannot be a bound parameter.
    std::string quoted = "\"";
    for (char c : tableName) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    sqlite3_stmt *st = nullptr;
    Require(sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted + " ORDER BY rowid").c_str(), -1, &st, nullptr) ==
                SQLITE_OK,
            std::string("SQLite: ") + sqlite3_errmsg(db));
    Table t;
    std::vector<std::string> header;
    int n = sqlite3_column_count(st);
    // The names come from the prepared statement, not from a row, so an empty table still gives
    // its header.
    for (int c = 0; c < n; ++c) header.push_back(sqlite3_column_name(st, c));
    t.push_back(header);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < n; ++c) {
            // The type is checked before the text is fetched, because sqlite3_column_text would
            // convert a number to text and hide that it was stored as one.
            Require(sqlite3_column_type(st, c) == SQLITE_TEXT, "SQLite: value is not text");
            // The explicit byte length keeps a value whole even if it contains a zero byte.
            row.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                             static_cast<size_t>(sqlite3_column_bytes(st, c)));
        }
        t.push_back(row);
    }
    // The loop ends on any code but SQLITE_ROW; only SQLITE_DONE means the rows ran out rather
    // than an error cutting them short.
    Require(rc == SQLITE_DONE, "SQLite: step failed");
    sqlite3_finalize(st);
    return t;
}

std::string htmlUnescape(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        // This test must precede the markup check below, which would refuse the '<' of the line
        // break.
        if (s.compare(i, 4, "<br>") == 0) { // a value's line break
            out += '\n';
            i += 4;
            continue;
        }
        Require(s[i] != '<' && s[i] != '>', "HTML: markup character inside a cell");
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        size_t semi = s.find(';', i);
        Require(semi != std::string::npos, "HTML: unterminated entity");
        // Takes the entity with its '&' and ';'. In a&lt;b, i is 1 and semi is 4, so e is the four
        // characters &lt; and reading resumes at 5.
        std::string e = s.substr(i, semi - i + 1);
        if (e == "&amp;")
            out += '&';
        else if (e == "&lt;")
            out += '<';
        else if (e == "&gt;")
            out += '>';
        else if (e == "&quot;")
            out += '"';
        else if (e == "&#39;" || e == "&apos;")
            out += '\'';
        else
            throw MalformedOutput("HTML: unknown entity " + e);
        // Resuming after the semicolon means decoded text is not decoded again: &amp;lt; gives
        // &lt;, not '<'.
        i = semi + 1;
    }
    return out;
}

std::vector<std::string> htmlCells(const std::string &line, const std::string &cell) {
    std::vector<std::string> cells;
    // The tags are matched exactly, so an opening tag with attributes is not taken for a cell.
    const std::string open = "<" + cell + ">", close = "</" + cell + ">";
    size_t i = 0;
    while ((i = line.find(open, i)) != std::string::npos) {
        size_t end = line.find(close, i);
        Require(end != std::string::npos, "HTML: cell not closed");
        // For <td>a</td>, open is 4 long and end is 5, so the content is 5 - 0 - 4 = 1 character,
        // and the search goes on from 10.
        cells.push_back(htmlUnescape(line.substr(i + open.size(), end - i - open.size())));
        i = end + close.size();
    }
    return cells;
}

} // namespace

// RFC 4180 with the given separator and line end, or (tsv) TSV: no quoting, no escapes. Fails on
// anything malformed.
Table parseDelimited(const std::string &text, char sep, const std::string &eol, bool tsv) {
    Table t;
    std::vector<std::string> row;
    std::string field;
    size_t i = 0;
    const bool quotedAllowed = !tsv;
    while (i < text.size()) {
        // A quote opens a quoted field only while nothing has been collected for it; later in an
        // unquoted field it reaches the bare quote check.
        if (quotedAllowed && text[i] == '"' && field.empty()) {
            ++i;
            for (;;) {
                Require(i < text.size(), "CSV: unterminated quoted field");
                if (text[i] == '"') {
                    // A doubled quote stands for one, so "a""b" reads as a"b; a quote not followed
                    // by another closes the field.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            Require(i == text.size() || text[i] == sep || text.compare(i, eol.size(), eol) == 0,
                    "CSV: text after a closing quote");
            // The field is not stored here. The separator or line end now at i does that on the
            // next pass.
            continue;
        }
        if (text[i] == sep) {
            row.push_back(field);
            field.clear();
            ++i;
        } else if (text.compare(i, eol.size(), eol) == 0) {
            row.push_back(field);
            field.clear();
            t.push_back(row);
            row.clear();
            i += eol.size();
        } else {
            Require(text[i] != '"' || !quotedAllowed, "CSV: bare quote in a field");
            // A complete eol was matched above, so with "\r\n" a '\r' or '\n' arriving here stands
            // alone.
            Require(text[i] != '\n' && text[i] != '\r', "delimited text: bare line end in a field");
            field += text[i++];
        }
    }
    // Rows are stored only at a line end, so anything left over belongs to an unfinished last
    // line.
    Require(row.empty() && field.empty(), "delimited text: last line not ended");
    return t;
}

Table parseJsonLines(const std::string &text, const std::vector<std::string> &columns) {
    std::vector<JsonPairs> objects;
    size_t start = 0;
    while (start < text.size()) {
        // Splitting at raw newlines is sound because JSON requires a newline inside a string to be
        // escaped.
        size_t end = text.find('\n', start);
        Require(end != std::string::npos, "JSON Lines: last line not ended");
        std::vector<JsonPairs> line = readJsonObjects(text.substr(start, end - start), "JSON Lines");
        // An empty array parses but holds no object, so the count is checked before front() is
        // used.
        Require(line.size() == 1, "JSON Lines: a line is not one object");
        objects.push_back(std::move(line.front()));
        start = end + 1;
    }
    return fromJsonObjects(objects, columns);
}

Table parseJson(const std::string &text, const std::vector<std::string> &columns) {
    // The object reader also accepts a lone top-level object, so the opening bracket is checked
    // here, past any leading whitespace.
    size_t first = text.find_first_not_of(" \t\r\n");
    Require(first != std::string::npos && text[first] == '[', "JSON: not an array");
    return fromJsonObjects(readJsonObjects(text, "JSON"), columns);
}

Table readSqlite(const std::filesystem::path &path, const std::string &tableName) {
    sqlite3 *db = nullptr;
    // Read-only mode without the create flag makes a missing file an error instead of a new empty
    // database.
    Require(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "SQLite: cannot open");
    Table t = readSqliteTable(db, tableName);
    sqlite3_close(db);
    return t;
}

// The SQL script run in an empty in-memory database: every value must arrive as it was.
Table runSqlScript(const std::string &script, const std::string &tableName) {
    sqlite3 *db = nullptr;
    Require(sqlite3_open(":memory:", &db) == SQLITE_OK, "SQL: cannot open a database");
    char *error = nullptr;
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it. It is null when the script succeeds,
    // and freeing null does nothing.
    const std::string why = error ? error : "";
    sqlite3_free(error);
    Require(rc == SQLITE_OK, "SQL: the script fails: " + why);
    // The table is read before the close, since an in-memory database vanishes with its
    // connection.
    Table t = readSqliteTable(db, tableName);
    sqlite3_close(db);
    return t;
}

Table parseHtml(const std::string &text) {
    Table t;
    size_t head = text.find("<thead><tr>");
    Require(head != std::string::npos, "HTML: no table head");
    size_t headEnd = text.find("</tr></thead>", head);
    Require(headEnd != std::string::npos, "HTML: table head not closed");
    t.push_back(htmlCells(text.substr(head, headEnd - head), "th"));
    size_t body = text.find("<tbody>\n", headEnd);
    // The closing tags must follow one another exactly as written here, through to the final
    // newline.
    size_t bodyEnd = text.find("</tbody>\n</table>\n</body>\n</html>\n", body);
    Require(body != std::string::npos && bodyEnd != std::string::npos, "HTML: body not closed");
    // 8 is the length of "<tbody>\n". With no records bodyEnd equals i, the loop is skipped and
    // the header row stands alone.
    size_t i = body + 8;
    while (i < bodyEnd) {
        size_t end = text.find('\n', i);
        std::string line = text.substr(i, end - i);
        // The minimum of 9 is "<tr>" plus "</tr>", 4 + 5. It keeps size() - 5 from wrapping on a
        // short line and the two tags from overlapping.
        Require(line.rfind("<tr>", 0) == 0 && line.size() >= 9 && line.compare(line.size() - 5, 5, "</tr>") == 0,
                "HTML: row is not one <tr> line");
        t.push_back(htmlCells(line, "td"));
        i = end + 1;
    }
    return t;
}

} // namespace fcoutput
