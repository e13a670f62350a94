// export_file.h: one database to one output file through fcdb's export pipeline, exactly what
// `fcdb export FILE -f FORMAT -o OUT` writes: for fcfilter.dask's conversion tasks.
#pragma once

#include "core/line_breaks.h"
#include "formats/writer.h"

#include <string>
#include <utility>
#include <vector>

namespace fcpy {

struct ExportOutcome {
    int records = 0;
    std::vector<fcdb::Problem> warnings; // each naming the file: fcdb prints "fcdb: warning: FILE: TEXT"
    // With recover: the records by status ("intact", "found", "partial", "lost") as the report
    // counts them, and fcdb recover's summary ("recovered 49 of 50 records; ...").
    std::vector<std::pair<std::string, int>> recovered;
    std::string summary;
};

// Writes output atomically (a temporary file beside it, renamed when complete). Throws
// FormatFailure for a source that is not a database or is damaged, IoFailure for a source that
// cannot be opened or an output that cannot be written, fcdb::UsageError for an unknown format;
// the output is then untouched.
ExportOutcome exportFile(const std::string &source, const std::string &output, const std::string &format,
                         const std::string &encoding, const fcdb::ColumnTyping &typing = {});
// The same with the options of fcdb convert: the writer's (format, table, CSV, SQLite and SQL
// options), strict (a warning fails the file, which is then not written), allRecords and the
// line breaks, and the columns' types; with recover, the records fcdb recover gets out of a damaged file are written
// instead (FormatFailure only when nothing could be recovered).
ExportOutcome exportFile(const std::string &source, const std::string &output, const fcdb::WriterOptions &options,
                         const std::string &encoding, bool strict, bool allRecords, bool recover = false,
                         fcdb::LineBreaks lineBreaks = fcdb::LineBreaks::Join, const fcdb::ColumnTyping &typing = {});

// fcdb's name for the format's outputs ("csv", "sqlite", ...); throws fcdb::UsageError for a
// format fcdb does not write.
std::string formatExtension(const std::string &format);

} // namespace fcpy
