// pipeline.cpp: the export of one opened database.
#include "export/pipeline.h"

#include "core/columns.h"
#include "core/error.h"

#include <filesystem>

namespace fcdb {

std::string tableNameFor(const std::string &path) {
    if (path == "-" || path == "<stdin>") return "records";
    std::string stem = std::filesystem::path(path).stem().string();
    return stem.empty() ? "records" : stem;
}

TableInfo describeTable(const FilterSession &session, TextDecoder &decoder) {
    TableInfo t;
    // The file's name comes from the file system, not from the database: it is not in the
    // database's code page.
    t.name = sanitizeUtf8(tableNameFor(session.file().name()));
    t.source = session.file().name();
    std::vector<std::string> names;
    for (const auto &f : session.fields()) {
        names.push_back(decoder.toUtf8(f.name));
        t.widths.push_back(f.width);
    }
    t.columns = columnNames(names);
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
    auto refuseWarnings = [&](const std::vector<std::string> &warnings) {
        std::string all;
        for (const auto &w : warnings) all += (all.empty() ? "" : "; ") + w;
        throw FileError(session.file().name() + ": " + all);
    };
    // What the header and the form say is known before the first record: a strict export of a
    // header claiming thousands of fields fails before it writes gigabytes of empty columns.
    if (strict && !session.warnings().empty()) refuseWarnings(session.warnings());
    auto writer = makeWriter(options, out);
    writer->begin(describeTable(session, decoder));
    ExportResult result;
    result.headerCount = session.header().recordCount;
    RecordText raw, decoded;
    while (session.next(raw)) {
        // toUtf8 hands ASCII back unchanged in every encoding, raw included: a record that is all
        // ASCII, nearly every record of a typical file, goes to the writer as it came.
        const RecordText *record = &raw;
        if (!isAscii(raw.text())) {
            decoded.clear();
            for (std::size_t i = 0; i < raw.size(); ++i) {
                const std::string_view value = raw[i];
                if (isAscii(value))
                    decoded.append(value);
                else
                    decoded.append(decoder.toUtf8(value));
            }
            record = &decoded;
        }
        writer->rowText(*record);
        ++result.records;
        if (progress && result.records % 256 == 0) progress(result.records);
    }
    result.mismatch = session.countMismatch();
    result.warnings = session.warnings();
    for (auto &w : writer->warnings()) result.warnings.push_back(std::move(w));
    if (strict && !result.warnings.empty()) refuseWarnings(result.warnings);
    writer->finish();
    out.commit();
    if (progress) progress(result.records);
    return result;
}

} // namespace fcdb
