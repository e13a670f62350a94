// pipeline.cpp: the export of one opened database.
#include "export/pipeline.h"

#include "core/columns.h"
#include "core/error.h"
#include "inspect/session_checks.h"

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

ExportResult exportRecords(FilterSession &session, OutputFile &out, const WriterOptions &options, TextDecoder &decoder,
                           bool strict, const std::function<void(int)> &progress) {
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
    auto writer = makeWriter(options, out);
    writer->begin(describeTable(session, decoder, choice));
    ExportResult result;
    result.headerCount = session.inputHeader().recordCount;
    RecordText raw, picked, decoded;
    while (session.next(raw)) {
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
        try {
            writer->rowText(*record);
        } catch (const FileError &e) {
            // A value the output cannot carry (a zero byte in SQL text, with kept line breaks):
            // the message says which file and which record.
            if (!e.path().empty()) throw;
            throw FileError(e.side(), e.fault(), session.file().name(),
                            "record " + std::to_string(result.records + 1) + ": " + e.what());
        }
        ++result.records;
        if (progress && result.records % 256 == 0) progress(result.records);
    }
    result.mismatch = session.countMismatch();
    result.warnings = sessionWarnings(session);
    for (auto &w : writer->warnings()) {
        w.path = session.file().name();
        result.warnings.push_back(std::move(w));
    }
    if (leftOut) result.warnings.push_back(*leftOut);
    if (strict && !result.warnings.empty()) refuseWarnings(session.file(), result.warnings);
    writer->finish();
    out.commit();
    if (progress) progress(result.records);
    return result;
}

} // namespace fcdb
