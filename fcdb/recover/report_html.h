// report_html.h: the recovery report as a page: the file's block map, one cell per block
// coloured by what it holds, and the report's facts beside it.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace fcdb {

// A self-contained HTML page (no scripts, no outside resources) for a report of the schema in
// docs/recovery-report.md. Every text from the report is escaped; keys it does not know are
// shown as they are, and values of the wrong type are left out rather than refused.
std::string renderRecoveryMap(const nlohmann::json &report);

} // namespace fcdb
