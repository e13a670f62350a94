// schema.cpp: "fcdb schema FILE [--table NAME] [--dialect D] [--layout L] [--all-columns] [--types T] [--line-breaks
// B]": the CREATE TABLE statement that export -f sqlite and -f sql create for the file, for SQLite, PostgreSQL or
// MySQL, of the columns export gives.
#include "commands/commands.h"
#include "context/recover_flags.h"

#include "core/error.h"
#include "export/pipeline.h"
#include "sql_text/sql_text.h"

namespace fcdb {

void registerSchemaCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("schema", "Print the CREATE TABLE statement of a database, for SQLite, "
                                             "PostgreSQL or MySQL");
    struct Args {
        std::string file;
        std::string table;
        std::string dialect = "sqlite";
        std::string layout = "wide";
        bool allColumns = false;
        TypeFlags typing;
        std::string lineBreaks = "join";
        RecoverFlags recovery;
    };
    auto args = std::make_shared<Args>();
    cmd->add_option("FILE", args->file, "Database file ('-' for standard input)")->required()->type_name("");
    cmd->add_option("--table", args->table, "Table name (default: the file name without extension)")->type_name("NAME");
    cmd->add_option("--dialect", args->dialect, "sqlite, postgresql or mysql")
        ->capture_default_str()
        ->type_name("NAME");
    cmd->add_option("--layout", args->layout, "'wide' (one column per field) or 'long' (one row per value)")
        ->capture_default_str()
        ->type_name("wide|long");
    cmd->add_flag("--all-columns", args->allColumns,
                  "Every field the file defines, also those without a name that are empty in every record "
                  "(left out by default, with a warning)");
    args->typing.add(cmd);
    addLineBreaksOption(cmd, args->lineBreaks,
                        "With --types infer: the values typed with their line breaks 'join'ed or 'keep'ed, as "
                        "export gives them");
    args->recovery.add(cmd);
    cmd->callback([&ctx, args] {
        const SqlDialect dialect = parseDialect(args->dialect);
        const Layout layout = parseLayout(args->layout);
        OpenRequest request = ctx.request(args->file); // an unknown code page is a usage error before any file is read
        request.allColumns = args->allColumns;
        request.typing = parseTyping(args->typing.types, args->typing.yearPivot);
        request.lineBreaks = parseLineBreaks(args->lineBreaks);
        args->recovery.apply(request);
        OpenedDatabase db = ctx.open(request);
        RecoverFlags::tell(ctx, db);
        // The columns export creates: a field without a name that no record fills is left out.
        const ColumnChoice choice = db.columns();
        TableInfo table = describeTable(*db.session, db.decoder, choice);
        // Schema reads no record, so of the file's warnings only the one that comes before them
        // is given: that of a database of no records (and of what recovery finds in its blocks).
        if (const auto &leading = db.session->leadingWarning()) ctx.warn(db.name() + ": " + problem(*leading));
        if (const auto leftOut = leftOutWarning(choice)) ctx.warn(db.name() + ": " + problem(*leftOut));
        // The types export gives the same columns: read from every record, as it reads them.
        if (db.typing.types == ColumnTypes::Infer && layout == Layout::Wide) {
            std::vector<ColumnGuess> guesses = inferColumnTypes(*db.session, db.decoder, choice, db.typing.options);
            const bool reals = storesRealDecimals(Format::Sql, dialect, layout);
            for (std::size_t i = 0; i < guesses.size(); ++i) {
                if (reals) keepDigitsExact(guesses[i]);
                table.types.push_back(guesses[i].type);
                if (const std::string note = guesses[i].note(table.columns[i]); !note.empty())
                    ctx.warn(db.name() + ": " + note);
            }
        }
        const std::string name = args->table.empty() ? table.name : args->table;
        if (name.empty()) throw UsageError("the table name must not be empty");
        if (layout == Layout::Wide) checkColumns(table, dialect, columnLimit(dialect));
        OutputFile out("-");
        out.write(createTableSql(dialect, name, table, layout));
        out.commit();
    });
}

} // namespace fcdb
