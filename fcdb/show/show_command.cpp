// show_command.cpp: "fcdb show FILE": the records as an aligned table. On a terminal it is the
// interactive viewer; otherwise (or with --no-pager) the range --from/--limit is printed. Either
// way the file's warnings, as export gives them, follow on standard error.
// Record numbers count from 1, as the viewer's "#" column and its jump prompt do.
#include "show/show_command.h"

#include "context/recover_flags.h"
#include "encoding/decoder.h"
#include "core/error.h"
#include "output/output.h"
#include "export/pipeline.h"
#include "show/range_printer.h"
#include "host/record_pager.h"
#include "show/table_format.h"
#include "show/viewer.h"
#include "checks/session_checks.h"

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace fcdb {

namespace {

struct ShowArgs {
    std::string file;
    std::size_t from = 1;
    std::optional<std::size_t> limit;
    bool noPager = false;
    bool allColumns = false;
    RecoverFlags recovery;
};

bool allDigits(const std::string &v) { return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos; }

std::string recordNumber(std::string &v) {
    return allDigits(v) && v.find_first_not_of('0') != std::string::npos
               ? std::string()
               : "a record number counting from 1 is needed, not " + v;
}

std::string recordCount(std::string &v) {
    return allDigits(v) ? std::string() : "a number of records is needed, not " + v;
}

// A terminal to read keys from: standard input, or the controlling terminal when the database
// comes through a pipe ("... | fcdb show -"), as less does.
bool hasKeyboard() {
    if (isatty(STDIN_FILENO)) return true;
    const int fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// What export says of the file, from a session of its own that reads every record once: the
// pager reads back and forth, and only as far as it shows, so its own counts are not the file's.
void warnAsExportDoes(AppContext &ctx, const OpenedDatabase &db, const ColumnChoice &choice) {
    if (ctx.quiet) return;
    RecoverFlags::tell(ctx, db);
    const auto all = db.reopen();
    RawRecord record;
    while (all->next(record)) {}
    for (const auto &w : sessionWarnings(*all)) ctx.warn(db.name() + ": " + problem(w));
    if (const auto leftOut = leftOutWarning(choice)) ctx.warn(db.name() + ": " + problem(*leftOut));
}

void runShow(AppContext &ctx, const ShowArgs &args) {
    OpenRequest request = ctx.request(args.file); // an unknown code page is a usage error before any file is read
    request.allColumns = args.allColumns;
    args.recovery.apply(request);
    request.displayText = true; // what the filter gives a viewer
    OpenedDatabase db = ctx.open(request);
    FilterSession *session = db.session.get();
    TextDecoder &decoder = db.decoder;
    // The columns export gives: chosen before the pager reads, as the choice rewinds the session.
    const ColumnChoice choice = db.columns();
    SessionSource source(*session, &choice);
    RecordPager pager(source, session->file().name());
    show::TableFormat table(describeTable(*session, decoder, choice));
    const int claimed = session->inputHeader().recordCount;
    const std::string &name = session->file().name();

    if (!args.noPager && isatty(STDOUT_FILENO) && hasKeyboard()) {
        show::runViewer(pager, table, decoder,
                        {std::filesystem::path(name).filename().string(), args.from - 1, claimed});
        // Once the terminal is given back, where they stay to be read.
        warnAsExportDoes(ctx, db, choice);
        return;
    }
    OutputFile out("-");
    const show::Range range{args.from - 1, args.limit};
    const std::size_t printed = show::printRange(pager, table, decoder, range, claimed, out);
    out.commit();
    // An empty database's own warning says it holds no records: no record 1 is no news.
    if (printed == 0 && (!args.limit || *args.limit > 0) && !(args.from == 1 && session->recordLimit() == 0))
        ctx.warn(name + ": no record " + std::to_string(args.from) + "; the file has " +
                 std::to_string(pager.countAll()) + " records");
    warnAsExportDoes(ctx, db, choice);
}

} // namespace

void registerShowCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand(
        "show", "Show the records as an aligned table: an interactive viewer on a terminal, else the "
                "records printed (all, or the range --from/--limit)");
    auto args = std::make_shared<ShowArgs>();
    cmd->add_option("FILE", args->file, "Database file ('-' for standard input)")->required()->type_name("");
    cmd->add_option("--from", args->from, "First record to show, counting from 1 (default 1)")
        ->check(CLI::Validator(recordNumber, "N>=1"));
    cmd->add_option("--limit", args->limit, "Number of records to print (default: all from --from on)")
        ->check(CLI::Validator(recordCount, "M>=0"));
    cmd->add_flag("--no-pager", args->noPager, "Print the table even on a terminal");
    cmd->add_flag("--all-columns", args->allColumns,
                  "Every field the file defines, also those without a name that are empty in every record "
                  "(left out by default, with a warning)");
    args->recovery.add(cmd);
    cmd->footer("Viewer keys: space/f/PgDn next page, b/PgUp previous page, g first, G last record,\n"
                ":N or N then Enter record N, j/k or Down/Up one record, h/l or Left/Right one column,\n"
                "0/Home first, $/End last column, Enter all fields of the selected record (q back),\n"
                "/TEXT or ?TEXT Enter search on or back, n/N again, q quit.\n");
    cmd->callback([&ctx, args] { runShow(ctx, *args); });
}

} // namespace fcdb
