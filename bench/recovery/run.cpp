// run.cpp: sessions over the undamaged file, and recovery over the damaged one.
#include "run.h"

#include "commands/context.h"
#include "core/error.h"
#include "core/input.h"
#include "core/session.h"
#include "recover/recover.h"
#include "inspect/session_checks.h"

#include <stdexcept>

namespace fcrecbench {

namespace {

std::vector<Values> Read(fcdb::FilterSession &session) {
    std::vector<Values> rows;
    // One record buffer serves the whole loop; push_back copies it, so the next call to next()
    // cannot disturb the rows already kept.
    fcdb::RawRecord record;
    while (session.next(record)) rows.push_back(record);
    return rows;
}

} // namespace

Runner::Runner(const std::string &filterPath, bool baseline, bool partial) : baseline_(baseline), partial_(partial) {
    // The path goes in before filter() is called, since that call loads the library the path
    // names.
    context_.filterPath = filterPath;
    context_.quiet = true;
    filter_ = context_.filter();
}

std::vector<Values> Runner::exportRows(const fcw::Bytes &bytes) const {
    fcdb::FilterSession session(filter_, fcdb::FileBytes::fromBytes(bytes, "undamaged.fcdb"));
    fcdb::openSession(session);
    return Read(session);
}

Outcome Runner::recover(const fcw::Bytes &bytes) {
    Outcome out;
    auto file = fcdb::FileBytes::fromBytes(bytes, "damaged.fcdb");
    if (baseline_) {
        try {
            fcdb::FilterSession session(filter_, file);
            fcdb::openSession(session);
            // Read drains the session before the first row is pushed, so a FileError halfway
            // through leaves out.rows empty rather than partly filled.
            for (Values &v : Read(session)) out.rows.push_back({"intact", -1, std::move(v)});
        } catch (const fcdb::FileError &) {
            // refused: nothing delivered, as export has it without recovery
        }
        return out;
    }
    try {
        fcdb::RecoverOptions options;
        options.partial = partial_;
        fcdb::RecoveryResult result = fcdb::recoverDatabase(*file, options);
        if (!result.image) return out; // nothing could be had
        std::unique_ptr<fcdb::FilterSession> session = context_.openRecovered(result);
        std::vector<Values> values = Read(*session);
        // On a report object without "rows", operator[] inserts a null instead of throwing, so a
        // missing list shows up as a mismatch and not as a failure.
        const nlohmann::json &rows = result.report["rows"];
        out.reportMismatch =
            !rows.is_array() || rows.size() != values.size() || static_cast<int>(values.size()) != result.rows;
        // The session's rows lead and the report only labels them by position: with 5 rows and 3
        // report entries, the last two keep an empty status and block -1.
        for (size_t i = 0; i < values.size(); ++i) {
            Row row;
            if (rows.is_array() && i < rows.size()) {
                row.status = rows[i].value("status", std::string());
                row.block = rows[i].value("block", -1);
            }
            row.values = std::move(values[i]);
            out.rows.push_back(std::move(row));
        }
    } catch (const std::exception &e) {
        // Rows pushed before the exception stay in out.rows beside the message.
        out.failure = e.what();
    }
    return out;
}

} // namespace fcrecbench
