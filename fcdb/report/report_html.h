// report_html.h: the recovery report as a page: its facts and damaged blocks, the file's block
// map (a cell per block, or per run of blocks in a large file) coloured by what it holds, and the
// rows with their status and blocks.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace fcdb {

// A self-contained HTML page (no scripts, no outside resources) for a report of the schema in
// docs/recovery-report.md. Every text from the report is escaped; keys it does not know are
// shown as they are, and values of the wrong type are left out rather than refused.
std::string renderRecoveryMap(const nlohmann::json &report);

} // namespace fcdb
