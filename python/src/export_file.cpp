// export_file.cpp: the export of one file for a conversion task.
#include "export_file.h"

#include "database.h"
#include "errors.h"
#include "encoding/choice.h"
#include "export/pipeline.h"
#include "recover/recover.h"
#include "inspect/session_checks.h"

namespace fcpy {

std::string formatExtension(const std::string &format) { return fcdb::formatExtension(fcdb::parseFormat(format)); }

ExportOutcome exportFile(const std::string &source, const std::string &output, const std::string &format,
                         const std::string &encoding) {
    fcdb::WriterOptions options;
    options.format = fcdb::parseFormat(format);
    return exportFile(source, output, options, encoding, false, false);
}

ExportOutcome exportFile(const std::string &source, const std::string &output, const fcdb::WriterOptions &options,
                         const std::string &encoding, bool strict, bool allRecords, bool recover) {
    checkEncoding(encoding);
    auto file = mapFile(source, recover ? fcdb::kRecoveryReach : fcdb::kDatabaseReach);
    ExportOutcome outcome;
    int rows = -1;
    std::shared_ptr<const fcdb::FileBytes> read = file;
    if (recover) {
        fcdb::RecoveryResult r = fcdb::recoverDatabase(*file, {});
        if (!r.image)
            throw FormatFailure(
                fcdb::FileError(fcdb::FileSide::Input, fcdb::FileFault::Damaged, file->name(), r.summary));
        read = r.image;
        rows = r.rows;
        outcome.summary = r.summary;
        for (const char *status : {"intact", "found", "partial", "lost"})
            outcome.recovered.emplace_back(status, r.report["records"].value(status, 0));
    }
    std::unique_ptr<fcdb::FilterSession> session;
    try {
        session = std::make_unique<fcdb::FilterSession>(filter(), read);
    } catch (const fcdb::FileError &e) {
        throw AllocFailure(e);
    }
    try {
        fcdb::openSession(*session);
    } catch (const fcdb::FileError &e) {
        throw FormatFailure(e);
    }
    session->setAllRecords(allRecords);
    if (rows >= 0) session->limitRecords(rows);
    // "auto": the code page chosen from the texts of what is read, as fcdb convert chooses it,
    // and a doubt about it the first warning, as convert prints it first.
    const fcdb::EncodingChoice choice = fcdb::chooseEncoding(encoding, session->file().bytes(), session->header());
    fcdb::TextDecoder decoder(choice.encoding);
    std::unique_ptr<fcdb::OutputFile> out;
    try {
        out = std::make_unique<fcdb::OutputFile>(output);
    } catch (const fcdb::FileError &e) {
        throw IoFailure(e);
    }
    try {
        const fcdb::ExportResult r = fcdb::exportRecords(*session, *out, options, decoder, strict);
        outcome.records = r.records;
        if (choice.guess && choice.guess->warning)
            outcome.warnings.push_back(session->file().name() + ": " + *choice.guess->warning);
        // Every warning fcdb convert prints for the file: the session's, the writer's, the fields left out.
        for (const auto &w : r.warnings) outcome.warnings.push_back(session->file().name() + ": " + w);
        return outcome;
    } catch (const fcdb::FileError &e) {
        // The pipeline reports both sides with one type, which says which side it is.
        if (e.side() == fcdb::FileSide::Output) throw IoFailure(e);
        throw FormatFailure(e);
    }
}

} // namespace fcpy
