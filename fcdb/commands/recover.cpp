// recover.cpp: "fcdb recover FILE [-f FORMAT] [-o OUT] [--partial] [--image OUT.fcdb]
// [--report REPORT.json|.html] [--at OFFSET]": every intact record of a damaged, truncated or empty database,
// written as export writes it (recover is export over the repaired image's session).
#include "commands/commands.h"

#include "core/error.h"
#include "output/output_names.h"
#include "export/pipeline.h"
#include "recover/recover.h"
#include "report/report_html.h"

#include <iostream>

namespace fcdb {

namespace {

// Recovers what it can from one database and exports it like a sound one. The callback checks the
// options and every output name, rebuilds the file's contents with recoverDatabase, and opens a
// session over the repaired image. Report and image are written next, through writeWhole, and the
// records last. Opening the session completes the report, so the report must not be written before
// it. Exit status 1 tells that nothing was recovered, even when a report was written.
bool endsWith(const std::string &s, const std::string &tail) {
    if (s.size() < tail.size()) return false;
    // Only s is put into lower case, so tail must be given in lower case: "MAP.HTML" matches
    // ".html".
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// Writes bytes to path as every output is written: whole or not at all, never onto the input.
void writeWhole(const FileBytes &input, const std::string &path, std::string_view bytes) {
    // Repeats the callback's check right before the file is made, as recovery has run in between.
    refuseInputAsOutput(input, path);
    OutputFile out(path);
    out.refuseToReplace(input);
    out.write(bytes);
    // Comes last, so an exception from the write leaves the function without committing.
    out.commit();
}

// Two of the outputs naming one file would write over each other: refused before anything is
// read or written.
void refuseSharedOutputs(const std::string &output, const std::string &image, const std::string &report) {
    const std::pair<const char *, const std::string *> named[] = {
        {"-o", &output}, {"--image", &image}, {"--report", &report}};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = i + 1; j < 3; ++j) {
            const std::string &a = *named[i].second, &b = *named[j].second;
            // An empty --image or --report is one not given; -o is standard output by default.
            if ((i > 0 && a.empty()) || b.empty() || !sameOutputTarget(a, b)) continue;
            const std::string both = std::string(named[i].first) + " and " + named[j].first;
            if ((a.empty() || a == "-") && b == "-")
                throw UsageError(both + " both write to standard output: give one of them a file");
            throw UsageError(both + " name the same file (" + b + "): give each its own");
        }
}

} // namespace

void registerRecoverCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("recover", "Get every intact record out of a damaged, truncated or empty "
                                              "database, in any format export writes");
    struct Args {
        std::string file;
        std::string output = "-";
        FormatOptions format;
        bool partial = false;
        std::string image;
        std::string report;
        long at = -1;
    };
    auto args = std::make_shared<Args>();
    cmd->add_option("FILE", args->file, "Database file ('-' for standard input)")->required()->type_name("");
    cmd->add_option("-o,--output", args->output, "Output file ('-' for standard output, the default)")
        ->type_name("OUT");
    args->format.add(cmd);
    cmd->add_flag("--partial", args->partial,
                  "Also write records of which only some values are readable, the others empty");
    cmd->add_option("--image", args->image, "Also write the repaired database, a file any host of the filter opens")
        ->type_name("OUT.fcdb")
        ->check(nonEmpty("a file name"));
    cmd->add_option("--report", args->report,
                    "Also write what was found where: JSON (docs/recovery-report.md), or a block map page for *.html")
        ->type_name("REPORT.json")
        ->check(nonEmpty("a file name"));
    cmd->add_option("--at", args->at,
                    "Recover the database whose header starts at byte OFFSET (the summary and the report's "
                    "frame list the databases a file holds), not the first one")
        ->type_name("OFFSET")
        ->check(CLI::NonNegativeNumber);
    cmd->callback([&ctx, args] {
        const WriterOptions options = args->format.finish([&ctx](const std::string &w) { ctx.warn(w); }, args->output);
        OpenRequest request = ctx.request(args->file);
        if (options.format == Format::Sqlite && (args->output.empty() || args->output == "-"))
            throw UsageError("sqlite output needs a file: give -o FILE.sqlite");
        refuseSharedOutputs(args->output, args->image, args->report);
        request.bytes = FileBytes::open(args->file, kRecoveryReach);
        const FileBytes &inputFile = *request.bytes;
        refuseInputAsOutput(inputFile, args->output);
        for (const std::string *extra : {&args->image, &args->report})
            if (!extra->empty()) refuseInputAsOutput(inputFile, *extra);

        if (args->at >= 0 && static_cast<std::size_t>(args->at) >= inputFile.size())
            throw UsageError("--at " + std::to_string(args->at) + ": " + inputFile.name() + " holds only " +
                             std::to_string(inputFile.size()) + " bytes");
        request.recovery = Recovery::Always;
        request.at = args->at;
        request.partial = args->partial;
        request.report = !args->report.empty();
        request.openWhenNothingRecovered = true; // the report and the summary still say what was found
        request.allRecords = args->format.allRecords;
        request.typing = args->format.columnTyping();
        request.lineBreaks = parseLineBreaks(args->format.lineBreaks);
        // Not strict here: the export refuses what strict refuses, after the report and the image are written.
        OpenedDatabase db = ctx.open(request);
        const FileBytes *input = db.input.get();
        RecoveryResult &result = *db.recovery;
        std::unique_ptr<FilterSession> &session = db.session;
        if (!ctx.quiet) std::cerr << "fcdb: " << input->name() << ": " << result.summary() << std::endl;
        // --strict takes every record or nothing: not even the report or the image is written.
        if (args->format.strict && !result.lossWarning().empty())
            throw FileError(FileSide::Input, FileFault::Refused, input->name(),
                            result.lossWarning() + " (--strict): nothing was written");

        if (!args->report.empty()) {
            const RecoveryReport report = recoveryReport(db);
            const std::string text =
                endsWith(args->report, ".html")
                    ? renderRecoveryMap(report.json)
                    : report.json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            writeWhole(*input, args->report, text);
        }
        if (!args->image.empty() && result.image) {
            const std::vector<unsigned char> bytes = result.imageFile();
            writeWhole(*input, args->image,
                       std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        }
        // No record out of a file that held some fails, with no output at all (not one of only
        // its columns); a database that truly holds none gives its columns.
        if (!session || (result.rows == 0 && !result.holdsNoRecords())) {
            ctx.exitCode = 1;
            return;
        }
        OutputFile out(args->output);
        const ExportResult r = exportRecords(*session, out, options, db.decoder, args->format.strict, {}, db.typing);
        for (const auto &w : r.warnings) ctx.warn(input->name() + ": " + problem(w));
    });
}

} // namespace fcdb
