// export.cpp: "fcdb export FILE [-f FORMAT] [-o OUT]".
#include "commands/commands.h"

#include "core/error.h"
#include "export/pipeline.h"

#include <new>

namespace fcdb {

namespace {

// Exports one database to one output. The callback turns the parsed options into WriterOptions,
// and exportFile then opens the session, picks the decoder and runs the records through
// exportRecords into the output. Checks that need no input come first, and the output is created
// only after the input has opened.
struct ExportArgs {
    std::string file;
    std::string output = "-";
    FormatOptions format;
};

// Throws UsageError for options that cannot work and lets errors from opening or exporting pass to
// the caller; warnings of the export are reported under the input's name.
void exportFile(AppContext &ctx, const ExportArgs &args, const WriterOptions &options) {
    TextDecoder decoder(ctx.encoding); // an unknown name is a usage error before any file is read
    if (options.format == Format::Sqlite && (args.output.empty() || args.output == "-"))
        throw UsageError("sqlite output needs a file: give -o FILE.sqlite");
    auto session = ctx.openDatabase(args.file);
    session->setAllRecords(args.format.allRecords);
    // Must come before the OutputFile is made, so that the database being read is not taken as the
    // output.
    refuseInputAsOutput(session->file(), args.output);
    // Replaces the decoder made above as a check: with --encoding auto the code page depends on
    // the file's own texts, so it can be settled only now.
    decoder = ctx.decoderFor(session->file());
    OutputFile out(args.output);
    const ExportResult r = exportRecords(*session, out, options, decoder, args.format.strict);
    for (const auto &w : r.warnings) ctx.warn(session->file().name() + ": " + w);
}

} // namespace

void registerExportCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("export", "Write every record of a database as CSV, TSV, JSON Lines, JSON, SQL, "
                                             "SQLite or HTML");
    // Shared with the callback, which runs after this function has returned and reads the fields
    // the parser filled.
    auto args = std::make_shared<ExportArgs>();
    cmd->add_option("FILE", args->file, "Database file ('-' for standard input)")->required()->type_name("");
    cmd->add_option("-o,--output", args->output, "Output file ('-' for standard output, the default)")
        ->type_name("OUT");
    args->format.add(cmd);
    cmd->callback([&ctx, args] {
        // The output name goes along so that its extension can choose the format: -o x.json
        // without -f gives JSON. It stands outside the try, so usage errors pass unchanged.
        const WriterOptions options = args->format.finish(ctx, args->output);
        try {
            exportFile(ctx, *args, options);
        } catch (const std::bad_alloc &) {
            // The output has been removed by now (and standard output was sent nothing).
            throw FileError(FileSide::Input, FileFault::Allocation, args->file, "out of memory while exporting it");
        }
    });
}

} // namespace fcdb
