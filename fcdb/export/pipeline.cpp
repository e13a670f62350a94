// pipeline.cpp: the export of one opened database.
#include "export/pipeline.h"

#include "host/columns.h"
#include "core/error.h"
#include "checks/session_checks.h"
#include "export/huge_page_allocator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace fcdb {

std::string tableNameFor(const std::string &path) {
    if (path == "-" || path == "<stdin>") return "records";
    std::string stem = std::filesystem::path(path).stem().string();
    return stem.empty() ? "records" : stem;
}

TableInfo describeTable(const FilterSession &session, TextDecoder &decoder) {
    ColumnChoice all;
    for (std::size_t i = 0; i < session.fields().size(); ++i) all.kept.push_back(i);
    return describeTable(session, decoder, all);
}

TableInfo describeTable(const FilterSession &session, TextDecoder &decoder, const ColumnChoice &choice) {
    TableInfo t;
    // The file's name comes from the file system, not from the database: it is not in the
    // database's code page.
    t.name = sanitizeUtf8(tableNameFor(session.file().name()));
    t.source = session.file().name();
    std::vector<std::string> names;
    for (const auto &f : session.fields()) names.push_back(decoder.toUtf8(f.name));
    const std::vector<std::string> columns = columnNames(names);
    for (const std::size_t i : choice.kept) {
        t.columns.push_back(columns[i]);
        t.widths.push_back(session.fields()[i].width);
    }
    return t;
}

namespace {

// The fields choice keeps of raw, in UTF-8: raw itself when it keeps every field and is ASCII,
// else picked or decoded filled in.
const RecordText *keptUtf8(const RecordText &raw, const ColumnChoice &choice, TextDecoder &decoder, RecordText &picked,
                           RecordText &decoded) {
    const RecordText *record = &raw;
    if (choice.leftOut) {
        picked.clear();
        for (const std::size_t i : choice.kept) picked.append(raw[i]);
        record = &picked;
    }
    // toUtf8 hands ASCII back unchanged in every encoding, raw included: a record that is all
    // ASCII, nearly every record of a typical file, goes to the writer as it came.
    if (!isAscii(record->text())) {
        decoded.clear();
        decoder.appendRecord(decoded, *record);
        record = &decoded;
    }
    return record;
}

// With types inferred, the records are read once, into memory, their types inferred as they
// come, and then written from here: a second read through the filter would cost as much as the
// export itself. A database is at most 4 MiB, its texts in UTF-8 a few times that at most.
struct HeldRecords {
    std::vector<char, HugePageAllocator<char>> text;                   // every value, one after the other
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> ends; // where each value ends in text
    std::vector<std::uint32_t> last;                                   // where each record's values end in ends
};

// Each value is judged as it comes, while its record is still in the cache. The columns expect
// the header's count of records; a file holding more than it claims (a damaged one) is judged
// again from the held records, by their own count, so that the guess is the same either way.
std::vector<ColumnGuess> holdAndInfer(FilterSession &session, TextDecoder &decoder, const ColumnChoice &choice,
                                      TypeOptions options, HeldRecords &held) {
    // About what the texts take, and the header's count of records.
    held.text.reserve(session.file().size());
    const auto claimed = static_cast<std::size_t>(std::clamp(session.header().recordCount, 0, 1 << 16));
    held.last.reserve(claimed);
    held.ends.reserve(claimed * choice.kept.size());
    std::vector<ColumnInference> columns(choice.kept.size(), ColumnInference(options));
    for (ColumnInference &c : columns) c.expect(claimed);
    RecordText raw, picked, decoded;
    while (session.next(raw)) {
        const RecordText *record = keptUtf8(raw, choice, decoder, picked, decoded);
        const std::size_t base = held.text.size();
        held.text.insert(held.text.end(), record->text().begin(), record->text().end());
        const std::size_t n = std::min(record->size(), columns.size());
        for (std::size_t i = 0; i < n; ++i) columns[i].add((*record)[i]);
        for (std::size_t i = 0; i < record->size(); ++i)
            held.ends.push_back(static_cast<std::uint32_t>(base + record->end(i)));
        held.last.push_back(static_cast<std::uint32_t>(held.ends.size()));
    }
    if (held.last.size() > claimed) {
        columns.assign(choice.kept.size(), ColumnInference(options));
        for (ColumnInference &c : columns) c.expect(held.last.size());
        for (std::size_t r = 0, k = 0; r < held.last.size(); ++r)
            for (std::size_t i = 0; k < held.last[r]; ++i, ++k)
                if (i < columns.size()) {
                    const std::size_t from = k ? held.ends[k - 1] : 0;
                    columns[i].add(std::string_view(held.text.data() + from, held.ends[k] - from));
                }
    }
    std::vector<ColumnGuess> guesses;
    for (const ColumnInference &c : columns) guesses.push_back(c.guess());
    return guesses;
}

// Held record r into typed, each value as its column's type stores it. A record of text columns
// only (every record of a CSV export without dates or times) is copied in one piece.
void typedRecord(const HeldRecords &held, std::size_t r, const TableInfo &table,
                 const std::vector<ColumnGuess> &guesses, bool anyTyped, TypeOptions options, RecordText &typed,
                 std::string &scratch) {
    typed.clear();
    const std::size_t first = r ? held.last[r - 1] : 0, last = held.last[r];
    const std::size_t from = first ? held.ends[first - 1] : 0;
    if (!anyTyped) {
        const std::size_t size = (last > first ? held.ends[last - 1] : from) - from;
        char *p = typed.reserveInPlace(size, last - first);
        if (size) std::memcpy(p, held.text.data() + from, size);
        for (std::size_t k = first; k < last; ++k) typed.endField(p + (held.ends[k] - from));
        return;
    }
    for (std::size_t i = 0, k = first; k < last; ++i, ++k) {
        const std::size_t at = k ? held.ends[k - 1] : 0;
        const std::string_view value(held.text.data() + at, held.ends[k] - at);
        if (table.typeOf(i) == ColumnType::Text || isOwnTypedValue(table.typeOf(i), value)) {
            typed.append(value);
        } else {
            scratch.clear();
            typed.append(typedValueInto(guesses[i], value, scratch, options) ? std::string_view(scratch)
                                                                             : std::string_view());
        }
    }
}

// One record to the writer. A value the output cannot carry (a zero byte in SQL text, with kept
// line breaks) fails with a message that says which file and which record.
void writeRow(RecordWriter &writer, const RecordText &record, const FilterSession &session, int written) {
    try {
        writer.rowText(record);
    } catch (const FileError &e) {
        if (!e.path().empty()) throw;
        throw FileError(e.side(), e.fault(), session.file().name(),
                        "record " + std::to_string(written + 1) + ": " + e.what());
    }
}

} // namespace

bool storesTypes(const WriterOptions &options) {
    switch (options.format) {
    case Format::Json:
    case Format::Jsonl: return true;
    case Format::Sqlite:
    case Format::Sql: return options.layout == Layout::Wide; // the long layout's one value column is text
    case Format::Csv:
    case Format::Tsv:
    case Format::Html: break;
    }
    return false;
}

bool storesRealDecimals(Format format, SqlDialect dialect, Layout layout) {
    if (layout != Layout::Wide) return false;
    return format == Format::Sqlite || (format == Format::Sql && dialect != SqlDialect::Postgresql);
}

ExportResult exportRecords(FilterSession &session, OutputFile &out, const WriterOptions &options, TextDecoder &decoder,
                           bool strict, const std::function<void(int)> &progress, const ColumnTyping &typing) {
    // The SQLite writer puts its work file in place itself (or merges it into the target), so
    // its target is checked now; other outputs when they are put in place.
    if (options.format == Format::Sqlite)
        refuseInputAsOutput(session.file(), out.target());
    else
        out.refuseToReplace(session.file());
    // What the header and the form say is known before the first record: a strict export of a
    // header claiming thousands of fields fails before it writes gigabytes of empty columns.
    if (strict && !sessionWarnings(session).empty()) refuseWarnings(session.file(), sessionWarnings(session));
    const ColumnChoice choice = chooseColumns(session, options.allColumns);
    std::optional<Problem> leftOut = leftOutWarning(choice);
    if (leftOut) leftOut->path = session.file().name();
    if (strict && leftOut) refuseWarnings(session.file(), {*leftOut});
    TableInfo table = describeTable(session, decoder, choice);
    std::vector<ColumnGuess> guesses;
    std::vector<Problem> notes;
    HeldRecords held;
    const bool infer = typing.types == ColumnTypes::Infer;
    if (infer) {
        guesses = holdAndInfer(session, decoder, choice, typing.options, held);
        const bool stored = storesTypes(options);
        const bool reals = storesRealDecimals(options.format, options.dialect, options.layout);
        for (std::size_t i = 0; i < guesses.size(); ++i) {
            ColumnGuess &g = guesses[i];
            if (reals) keepDigitsExact(g);
            if (std::string note = g.note(table.columns[i]); !note.empty())
                notes.push_back(
                    {.kind = ProblemKind::ColumnLeftText, .path = session.file().name(), .text = std::move(note)});
            // Text outputs keep numbers and yes/no as written; a date or a time is given in one form.
            if (!stored && g.type != ColumnType::Date && g.type != ColumnType::Time) g.type = ColumnType::Text;
            table.types.push_back(g.type);
        }
    }
    auto writer = makeWriter(options, out);
    writer->begin(table);
    ExportResult result;
    result.headerCount = session.inputHeader().recordCount;
    if (infer) {
        RecordText typed;
        std::string scratch;
        const bool anyTyped =
            std::any_of(table.types.begin(), table.types.end(), [](ColumnType t) { return t != ColumnType::Text; });
        for (std::size_t r = 0; r < held.last.size(); ++r) {
            typedRecord(held, r, table, guesses, anyTyped, typing.options, typed, scratch);
            writeRow(*writer, typed, session, result.records);
            ++result.records;
            if (progress && result.records % 256 == 0) progress(result.records);
        }
    } else {
        RecordText raw, picked, decoded;
        while (session.next(raw)) {
            writeRow(*writer, *keptUtf8(raw, choice, decoder, picked, decoded), session, result.records);
            ++result.records;
            if (progress && result.records % 256 == 0) progress(result.records);
        }
    }
    result.mismatch = session.countMismatch();
    result.warnings = sessionWarnings(session);
    for (auto &w : writer->warnings()) {
        w.path = session.file().name();
        result.warnings.push_back(std::move(w));
    }
    if (leftOut) result.warnings.push_back(*leftOut);
    if (strict && !result.warnings.empty()) refuseWarnings(session.file(), result.warnings);
    for (auto &n : notes) result.warnings.push_back(std::move(n));
    writer->finish();
    out.commit();
    if (progress) progress(result.records);
    return result;
}

} // namespace fcdb
