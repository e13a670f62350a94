// export.cpp: "fcdb export FILE [-f FORMAT] [-o OUT]".
#include "commands/commands.h"

#include "core/error.h"
#include "export/pipeline.h"

namespace fcdb {

void registerExportCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("export", "Write every record of a database as CSV, TSV, JSON Lines, JSON, SQL, "
                                             "SQLite or HTML");
    struct Args {
        std::string file;
        std::string output = "-";
        FormatOptions format;
    };
    auto args = std::make_shared<Args>();
    cmd->add_option("FILE", args->file, "Database file ('-' for standard input)")->required()->type_name("");
    cmd->add_option("-o,--output", args->output, "Output file ('-' for standard output, the default)")
        ->type_name("OUT");
    args->format.add(cmd);
    cmd->callback([&ctx, args] {
        const WriterOptions options = args->format.finish(ctx, args->output);
        TextDecoder decoder(ctx.encoding);
        if (options.format == Format::Sqlite && (args->output.empty() || args->output == "-"))
            throw UsageError("sqlite output needs a file: give -o FILE.sqlite");
        auto session = ctx.openDatabase(args->file);
        session->setAllRecords(args->format.allRecords);
        refuseInputAsOutput(session->file(), args->output);
        OutputFile out(args->output);
        const ExportResult r = exportRecords(*session, out, options, decoder, args->format.strict);
        for (const auto &w : r.warnings) ctx.warn(session->file().name() + ": " + w);
    });
}

} // namespace fcdb
