// context.h: what every fcdb command shares: the global options, the filter library (loaded
// once, on first use, then shared by all threads) and warnings on standard error.
#pragma once

#include "core/encoding.h"
#include "encoding/choice.h"
#include "core/plugin.h"
#include "core/session.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace fcdb {

struct AppContext {
    std::optional<std::string> filterPath;   // --filter; FCDB_FILTER is looked at by locateFilter
    std::string encoding = kDefaultEncoding; // --encoding: a code page, raw, or auto
    bool quiet = false;                      // --quiet: no warnings
    int exitCode = 0;                        // a command sets 1 when some file failed but it carried on

    // Locates and loads the filter the first time; throws FileError when that fails.
    std::shared_ptr<const FilterLibrary> filter();

    // Maps path ("-" for standard input), creates a session and opens it; throws FileError.
    // A database that holds no records (its header counts 0) but whose form is whole opens
    // over a repaired image (fcdb/recover/) that gives its fields and no rows, with the warning
    // "the file holds no records".
    std::unique_ptr<FilterSession> openDatabase(const std::string &path, SessionObserver *observer = nullptr);

    // A session over a recovered image (recoverDatabase's, which must have one), delivering the
    // rows it recovered; fills the report's "fields" with the field names as ctx.encoding
    // decodes them, and its "encoding" with how that code page was chosen (as info --json gives
    // it). Throws FileError.
    std::unique_ptr<FilterSession> openRecovered(struct RecoveryResult &result, SessionObserver *observer = nullptr);

    // The code page the session's texts are read in: --encoding, or for auto the detector's
    // choice from the file's texts, whose doubts are warned of as "FILE: ...".
    EncodingChoice chooseEncoding(const FileBytes &file);
    // A decoder for that choice.
    TextDecoder decoderFor(const FileBytes &file);

    // "fcdb: warning: <text>" on standard error, one whole line at a time from any thread.
    void warn(const std::string &text);

private:
    std::mutex mutex_;
    std::shared_ptr<const FilterLibrary> filter_;
};

} // namespace fcdb
