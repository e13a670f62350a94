// table_source.cpp: the module's arguments, finding the filter from the module's own place, and
// the file's sessions.
#include "table_source.h"

#include "host/columns.h"
#include "core/error.h"
#include "input/input.h"
#include "open/open.h"

#include <dlfcn.h>

#include <filesystem>

namespace fcsqlite {

namespace {

// SQLite passes each argument as written: 'file.fcdb', "file.fcdb" or file.fcdb.
std::string dequote(std::string_view arg) {
    while (!arg.empty() && (arg.front() == ' ' || arg.front() == '\t' || arg.front() == '\n')) arg.remove_prefix(1);
    while (!arg.empty() && (arg.back() == ' ' || arg.back() == '\t' || arg.back() == '\n')) arg.remove_suffix(1);
    if (arg.size() < 2) return std::string(arg);
    const char open = arg.front();
    const char close = open == '[' ? ']' : open;
    if ((open != '\'' && open != '"' && open != '`' && open != '[') || arg.back() != close) return std::string(arg);
    std::string out;
    for (std::size_t i = 1; i + 1 < arg.size(); ++i) {
        out += arg[i];
        if (arg[i] == close && close != ']' && i + 2 < arg.size() && arg[i + 1] == close) ++i;
    }
    return out;
}

std::filesystem::path moduleDir() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&moduleDir), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path() : path.parent_path();
}

// Installed beside the filter; in the build tree the filter has its own folder.
std::filesystem::path locateFilter(const std::optional<std::string> &explicitPath) {
    const auto dir = moduleDir();
    std::vector<std::filesystem::path> candidates;
    if (!dir.empty())
        for (const auto &folder : {dir, dir / ".." / "filter"})
            for (const auto &name : fcdb::filterFileNames()) candidates.push_back(folder / name);
    return fcdb::locateFilterAmong(explicitPath, candidates, "'filter=PATH'");
}

} // namespace

TableOptions parseArguments(const std::vector<std::string_view> &args) {
    if (args.empty() || dequote(args[0]).empty())
        throw fcdb::UsageError("fcdb needs the database file: CREATE VIRTUAL TABLE t USING fcdb('file.fcdb')");
    TableOptions options;
    options.path = dequote(args[0]);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string option = dequote(args[i]);
        const auto eq = option.find('=');
        const std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
        if (key == "encoding" && !value.empty())
            options.encoding = fcdb::EncodingOption::parse(value);
        else if (key == "filter" && !value.empty())
            options.filter = value;
        else if (key == "layout" && fcdb::layoutNamed(value))
            options.layout = *fcdb::layoutNamed(value);
        else if (option == "recover")
            options.recover = true;
        else if (key == "line_breaks" && fcdb::lineBreaksNamed(value))
            options.lineBreaks = *fcdb::lineBreaksNamed(value);
        else if (key == "types" && eq != std::string::npos)
            options.typing.types = fcdb::parseTyping(value, options.typing.options.yearPivot).types;
        else if (key == "year_pivot" && value.size() == 4 && value.find_first_not_of("0123456789") == std::string::npos)
            options.typing.options.yearPivot = fcdb::parseTyping("text", std::stoi(value)).options.yearPivot;
        else
            throw fcdb::UsageError("unknown argument '" + option +
                                   "' of fcdb (give 'encoding=NAME', 'filter=PATH', 'layout=long', "
                                   "'line_breaks=keep', 'recover', 'types=infer' or 'year_pivot=YYYY')");
    }
    return options;
}

TableSource::TableSource(TableOptions options) : options_(std::move(options)) {
    filter_ = fcdb::FilterLibrary::load(locateFilter(options_.filter));
    // "auto" resolved once, from the texts of what a scan reads (a recovered image, with recover),
    // as fcdb export chooses; every scan reads in the code page chosen.
    fcdb::OpenedDatabase db = open(options_.encoding);
    choice_ = db.choice;
    std::vector<std::string> names;
    for (const auto &f : db.session->fields()) names.push_back(db.decoder.toUtf8(f.name));
    if (names.empty())
        throw fcdb::FileError(fcdb::FileSide::Input, fcdb::FileFault::Other, options_.path,
                              "delivers no fields, so there are no columns to declare");
    columns_ = fcdb::columnNames(names);
    if (options_.typing.types == fcdb::ColumnTypes::Infer && options_.layout == fcdb::Layout::Wide) {
        fcdb::ColumnChoice all;
        for (std::size_t i = 0; i < names.size(); ++i) all.kept.push_back(i);
        types_ = fcdb::inferColumnTypes(*db.session, db.decoder, all, options_.typing.options);
        for (fcdb::ColumnGuess &g : types_) fcdb::keepDigitsExact(g); // its REAL columns, as SQLite's
    }
}

fcdb::OpenedDatabase TableSource::open(const fcdb::EncodingOption &encoding) const {
    fcdb::OpenRequest request;
    request.path = options_.path;
    request.encoding = encoding;
    // Recovered on every scan, as a plain table reads the file again: a file mended or damaged
    // since gives what it holds now. The table needs only the rows, not the report.
    request.recovery = options_.recover ? fcdb::Recovery::Always : fcdb::Recovery::Off;
    request.warnOfLoss = true; // as fcdb recover's summary says them
    request.recoveryWay = fcdb::kSqliteRecoverWay;
    request.lineBreaks = options_.lineBreaks;
    return fcdb::openDatabase(filter_, request);
}

std::string TableSource::encodingDoubt() const {
    return choice_.guess && choice_.guess->warning ? *choice_.guess->warning : std::string();
}

std::unique_ptr<fcdb::FilterSession> TableSource::openSession() const {
    auto session = std::move(open(fcdb::EncodingOption::resolved(choice_.encoding)).session);
    if (!columns_.empty() && session->fields().size() != columns_.size())
        throw fcdb::FileError(fcdb::FileSide::Input, fcdb::FileFault::Other, options_.path,
                              "now has " + std::to_string(session->fields().size()) +
                                  " fields, but the table was created with " + std::to_string(columns_.size()) +
                                  ": drop the table and create it again");
    return session;
}

} // namespace fcsqlite
