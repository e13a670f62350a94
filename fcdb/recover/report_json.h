// report_json.h: the recovery report (docs/recovery-report.md) as JSON, printed from a
// recovery's result only when a report is asked for.
#pragma once

#include "core/json_release.h"
#include "recover/recover.h"

#include <nlohmann/json.hpp>

namespace fcdb {

// The report, freed without allocating, so that one dropped because memory ran out does not end
// the process (core/json_release.h).
struct RecoveryReport {
    nlohmann::json json;

    RecoveryReport() = default;
    RecoveryReport(RecoveryReport &&) = default;
    RecoveryReport &operator=(RecoveryReport &&) = default;
    ~RecoveryReport() { releaseJson(json); }
};

// The report of a result made with RecoverOptions::report; null without its details. Its
// "fields" are empty and it has no "encoding": those are the opened image's (open/open.h).
RecoveryReport recoveryReport(const RecoveryResult &r);

// The first and last byte of a block in a file of `size` bytes, as a report gives them
// ("bytes": [2176, 2303]).
void putBlockBytes(nlohmann::json &slot, long block, long size);

} // namespace fcdb
