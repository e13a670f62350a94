// table_source.h: what `CREATE VIRTUAL TABLE t USING fcdb('file.fcdb', 'encoding=cp850')` names,
// (or 'recover'), and reading that file through fcdb's core: the filter library, the column names fcdb gives
// its fields, and one filter session per scan. Nothing here knows SQLite.
#pragma once

#include "encoding/decoder.h"
#include "host/plugin.h"
#include "host/session.h"
#include "open/open.h"
#include "encoding/choice.h"
#include "encoding/option.h"
#include "sql_text/sql_text.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fcsqlite {

struct TableOptions {
    std::string path;                         // the database file, as given (relative to the working folder)
    fcdb::EncodingOption encoding;            // encoding=NAME, as fcdb's --encoding
    std::optional<std::string> filter;        // filter=PATH, as fcdb's --filter
    fcdb::Layout layout = fcdb::Layout::Wide; // layout=long: one row per value, as --layout long
    bool recover = false;                     // recover: the records fcdb recover gets out of the file
    fcdb::ColumnTyping typing;                // types=infer, year_pivot=YYYY, as --types and --year-pivot
    fcdb::LineBreaks lineBreaks = fcdb::LineBreaks::Join; // line_breaks=keep, as fcdb's --line-breaks
};

// The module's arguments as SQLite hands them over (raw text, quotes included). Throws
// fcdb::UsageError for a missing file name, an unknown option or a code page iconv does not know.
TableOptions parseArguments(const std::vector<std::string_view> &args);

class TableSource {
public:
    // Loads the filter (filter=, else $FCDB_FILTER, else libfcfilter.so beside this module, else in
    // the build tree's filter folder) and opens the file once for its fields. Throws
    // fcdb::FileError or fcdb::UsageError with a message naming the file.
    explicit TableSource(TableOptions options);

    // The file's columns, named as every fcdb export names them.
    const std::vector<std::string> &columns() const { return columns_; }
    // With types=infer, each column's type, read from every record when the table was made (or
    // connected to again); empty otherwise.
    const std::vector<fcdb::ColumnGuess> &types() const { return types_; }
    const TableOptions &options() const { return options_; }
    // The code page the texts are read in: the one given, or the one "auto" chose from the file's
    // texts when the table was made (or connected to again); choice().guess says how.
    const std::string &encoding() const { return choice_.encoding; }
    const fcdb::EncodingChoice &choice() const { return choice_; }
    // A doubt about that choice, as fcdb warns of it; empty when there is none.
    std::string encodingDoubt() const;
    // A new session on the file, opened as every front end opens it (an empty database through
    // its stand-in; with recover, on the image recovered from it afresh), and checked to deliver
    // the fields the table declares.
    std::unique_ptr<fcdb::FilterSession> openSession() const;

private:
    fcdb::OpenedDatabase open(const fcdb::EncodingOption &encoding) const;

    TableOptions options_;
    std::shared_ptr<const fcdb::FilterLibrary> filter_;
    std::vector<std::string> columns_;
    std::vector<fcdb::ColumnGuess> types_;
    fcdb::EncodingChoice choice_;
};

} // namespace fcsqlite
