// context.h: what every fcdb command shares: the global options, the filter library (loaded
// once, on first use, then shared by all threads) and warnings on standard error. Opening a
// database is the open service's (open/open.h); this is only the command line's side of it.
#pragma once

#include "host/plugin.h"
#include "encoding/option.h"
#include "open/open.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace fcdb {

struct AppContext {
    std::optional<std::string> filterPath;   // --filter; FCDB_FILTER is looked at by locateFilter
    std::string encoding = kDefaultEncoding; // --encoding as given: a code page, raw, or auto
    bool quiet = false;                      // --quiet: no warnings
    int exitCode = 0;                        // a command sets 1 when some file failed but it carried on

    // Locates and loads the filter the first time; throws FileError when that fails.
    std::shared_ptr<const FilterLibrary> filter();

    // --encoding read into its kind, once; throws UsageError for a code page iconv does not know,
    // which each command asks for before it reads any file. The command's own thread only.
    const EncodingOption &encodingOption();
    // A request for path ("-" for standard input) in --encoding's code page.
    OpenRequest request(const std::string &path);
    // The database the request names, opened with the filter (openDatabase), its warnings known
    // at open (a doubt about the code page) on standard error as "FILE: TEXT". Throws FileError.
    OpenedDatabase open(const OpenRequest &request);

    // "fcdb: warning: <text>" on standard error, one whole line at a time from any thread.
    void warn(const std::string &text);

private:
    std::mutex mutex_;
    std::shared_ptr<const FilterLibrary> filter_;
    std::optional<EncodingOption> encodingOption_;
};

} // namespace fcdb
