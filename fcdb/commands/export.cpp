// export.cpp: "fcdb export FILE [-f FORMAT] [-o OUT]".
#include "commands/commands.h"
#include "context/recover_flags.h"

#include "core/error.h"
#include "export/pipeline.h"

#include <new>

namespace fcdb {

namespace {

struct ExportArgs {
    std::string file;
    std::string output = "-";
    FormatOptions format;
    RecoverFlags recovery;
};

// Works from cheap to costly: the options are checked first, then the database is opened, and the
// output is set up last, so a refused command or an unreadable input never gets as far as the
// output.
void exportFile(AppContext &ctx, const ExportArgs &args, const WriterOptions &options) {
    OpenRequest request = ctx.request(args.file); // an unknown code page is a usage error before any file is read
    request.allRecords = args.format.allRecords;
    request.allColumns = args.format.allColumns;
    request.strict = args.format.strict;
    request.typing = args.format.columnTyping();
    args.recovery.apply(request);
    request.lineBreaks = parseLineBreaks(args.format.lineBreaks);
    // An empty -o and "-" both mean standard output, which cannot hold an SQLite database.
    if (options.format == Format::Sqlite && (args.output.empty() || args.output == "-"))
        throw UsageError("sqlite output needs a file: give -o FILE.sqlite");
    OpenedDatabase db = ctx.open(request);
    RecoverFlags::tell(ctx, db);
    // Has to stand before OutputFile is made for the same path, so that an -o naming the input is
    // refused first.
    refuseInputAsOutput(*db.input, args.output);
    OutputFile out(args.output);
    const ExportResult r = exportRecords(*db.session, out, options, db.decoder, args.format.strict, {}, db.typing);
    for (const auto &w : r.warnings) ctx.warn(db.name() + ": " + problem(w));
}

} // namespace

void registerExportCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("export", "Write every record of a database as CSV, TSV, JSON Lines, JSON, SQL, "
                                             "SQLite or HTML");
    auto args = std::make_shared<ExportArgs>();
    cmd->add_option("FILE", args->file, "Database file ('-' for standard input)")->required()->type_name("");
    cmd->add_option("-o,--output", args->output, "Output file ('-' for standard output, the default)")
        ->type_name("OUT");
    args->format.add(cmd);
    args->recovery.add(cmd);
    cmd->callback([&ctx, args] {
        // Unlike convert, this hands over the output name, so -o x.db without -f gives SQLite.
        const WriterOptions options = args->format.finish([&ctx](const std::string &w) { ctx.warn(w); }, args->output);
        // The try surrounds the whole call: unwinding has destroyed exportFile's session and
        // output, and freed their memory, before the FileError is built.
        try {
            exportFile(ctx, *args, options);
        } catch (const std::bad_alloc &) {
            // The output has been removed by now (and standard output was sent nothing).
            throw FileError(FileSide::Input, FileFault::Allocation, args->file, "out of memory while exporting it");
        }
    });
}

} // namespace fcdb
