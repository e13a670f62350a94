// export_file.cpp: the export of one file for a conversion task.
#include "export_file.h"

#include "database.h"
#include "errors.h"
#include "export/pipeline.h"

namespace fcpy {

std::string formatExtension(const std::string &format) { return fcdb::formatExtension(fcdb::parseFormat(format)); }

ExportOutcome exportFile(const std::string &source, const std::string &output, const std::string &format,
                         const std::string &encoding, const fcdb::ColumnTyping &typing) {
    fcdb::WriterOptions options;
    options.format = fcdb::parseFormat(format);
    return exportFile(source, output, options, encoding, false, false, false, fcdb::LineBreaks::Join, typing);
}

ExportOutcome exportFile(const std::string &source, const std::string &output, const fcdb::WriterOptions &options,
                         const std::string &encoding, bool strict, bool allRecords, bool recover,
                         fcdb::LineBreaks lineBreaks, const fcdb::ColumnTyping &typing) {
    fcdb::OpenRequest request;
    request.encoding = parseEncoding(encoding);
    request.bytes = mapFile(source, recover ? fcdb::kRecoveryReach : fcdb::kDatabaseReach);
    request.recovery = recover ? fcdb::Recovery::Always : fcdb::Recovery::Off;
    request.allRecords = allRecords;
    request.allColumns = options.allColumns;
    request.strict = strict;
    request.lineBreaks = lineBreaks;
    request.typing = typing;
    fcdb::OpenedDatabase db = openDatabase(request);
    ExportOutcome outcome;
    if (db.recovery) {
        outcome.summary = db.recovery->summary();
        const fcdb::RecoveryCounts &n = db.recovery->counts;
        outcome.recovered = {{"intact", n.intact}, {"found", n.found}, {"partial", n.partial}, {"lost", n.lost}};
    }
    fcdb::FilterSession *session = db.session.get();
    std::unique_ptr<fcdb::OutputFile> out;
    try {
        out = std::make_unique<fcdb::OutputFile>(output);
    } catch (const fcdb::FileError &e) {
        throw IoFailure(e);
    }
    try {
        const fcdb::ExportResult r = fcdb::exportRecords(*session, *out, options, db.decoder, strict, {}, db.typing);
        outcome.records = r.records;
        // "auto": the code page chosen from the texts of what is read, as fcdb convert chooses it,
        // and a doubt about it the first warning, as convert prints it first.
        for (const auto &w : db.warnings) outcome.warnings.push_back(w);
        // Every warning fcdb convert prints for the file: the session's, the writer's, the fields left out.
        for (const auto &w : r.warnings) outcome.warnings.push_back(w);
        return outcome;
    } catch (const fcdb::FileError &e) {
        // The pipeline reports both sides with one type, which says which side it is.
        if (e.side() == fcdb::FileSide::Output) throw IoFailure(e);
        throw FormatFailure(e);
    }
}

} // namespace fcpy
