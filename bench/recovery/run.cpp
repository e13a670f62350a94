// run.cpp: sessions over the undamaged file, and recovery over the damaged one.
#include "run.h"

#include "core/error.h"
#include "input/input.h"
#include "host/session.h"
#include "open/open.h"

#include <stdexcept>

namespace fcrecbench {

namespace {

// Turns the bytes of a database into rows, through a session that is read until next returns
// false. exportRows lets a refusal reach the caller, because an undamaged file must open. recover
// instead returns an Outcome: in baseline mode a refused file simply has no rows, and otherwise
// the rows of the recovered image are paired by position with the status and block from the
// recovery report.
std::vector<Values> Read(fcdb::FilterSession &session) {
    std::vector<Values> rows;
    fcdb::RawRecord record;
    while (session.next(record)) rows.push_back(record);
    return rows;
}

} // namespace

Runner::Runner(const std::string &filterPath, bool baseline, bool partial)
    : filter_(fcdb::FilterLibrary::load(filterPath)), baseline_(baseline), partial_(partial) {}

std::vector<Values> Runner::exportRows(const fcw::Bytes &bytes) const {
    fcdb::OpenRequest request;
    request.bytes = fcdb::FileBytes::fromBytes(bytes, "undamaged.fcdb");
    return Read(*fcdb::openDatabase(filter_, request).session);
}

Outcome Runner::recover(const fcw::Bytes &bytes) {
    Outcome out;
    fcdb::OpenRequest request;
    request.bytes = fcdb::FileBytes::fromBytes(bytes, "damaged.fcdb");
    if (baseline_) {
        try {
            for (Values &v : Read(*fcdb::openDatabase(filter_, request).session))
                out.rows.push_back({"intact", -1, std::move(v)});
        } catch (const fcdb::FileError &) {
            // refused: nothing delivered, as export has it without recovery
        }
        return out;
    }
    try {
        // As the front ends open it: recovery, then a session over its image.
        request.recovery = fcdb::Recovery::Always;
        request.partial = partial_;
        request.report = true;
        request.openWhenNothingRecovered = true;
        fcdb::OpenedDatabase db = fcdb::openDatabase(filter_, request);
        // Must come before the session and the recovery result are dereferenced. The outcome then
        // has no rows and no failure, which Score counts as nothing if a record survived whole.
        if (!db.session) return out; // nothing could be had
        const fcdb::RecoveryResult &result = *db.recovery;
        std::vector<Values> values = Read(*db.session);
        const fcdb::RecoveryReport report = fcdb::recoveryReport(db);
        const nlohmann::json &rows = report.json["rows"];
        // The report, the session and the result must agree on the number of rows. With 5 rows
        // delivered and 4 reported, the fifth keeps an empty status and block -1, and Score counts
        // it as intact.
        out.reportMismatch =
            !rows.is_array() || rows.size() != values.size() || static_cast<int>(values.size()) != result.rows;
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
        out.failure = e.what();
    }
    return out;
}

} // namespace fcrecbench
