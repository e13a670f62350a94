// open.cpp: from a request to an opened database, the same way for every front end.
#include "open/open.h"

#include "core/error.h"
#include "inspect/refusal.h"
#include "checks/session_checks.h"

namespace fcdb {

namespace {

std::unique_ptr<FilterSession> openOver(const std::shared_ptr<const FilterLibrary> &filter,
                                        std::shared_ptr<const FileBytes> file, SessionObserver *observer,
                                        std::string_view recoveryWay = kFcdbRecoverWay) {
    auto session = std::make_unique<FilterSession>(filter, std::move(file), observer);
    openSession(*session, recoveryWay);
    return session;
}

// The filter refuses a database whose header counts no records; its fields are still worth
// having, so it is read through a repaired image that gives them and delivers no row. The
// header's count is taken at its word even over blocks that hold records (the file may be one
// whose records were deleted), but the warning says how many recovery finds. Null when the file
// is not such a database (its refusal then stands).
std::optional<RecoveryResult> standInFor(const FileBytes &input, const HeaderFacts &header) {
    if (!header.hasSignature || header.recordCount != 0) return std::nullopt;
    RecoverOptions options;
    options.report = false;
    options.fieldsOnly = true;
    RecoveryResult r = recoverDatabase(input, options);
    if (!r.standIn) return std::nullopt;
    return r;
}

} // namespace

void openSession(FilterSession &session, std::string_view recoveryWay) {
    try {
        session.open();
    } catch (const OpenRefused &e) {
        const FileBytes &file = session.file();
        const OpenRefusal refusal = describeOpenFailure(file.bytes(), e.failure());
        throw FileError(FileSide::Input, refusal.fault, file.name(),
                        problem(refusal.problem) + recoveryHint(file, recoveryWay));
    }
}

EncodingChoice chooseEncodingFor(const FileBytes &file, const EncodingOption &option) {
    return chooseEncoding(option, file.bytes(), readHeader(file.bytes()));
}

OpenedDatabase openDatabase(std::shared_ptr<const FilterLibrary> filter, const OpenRequest &request) {
    OpenedDatabase db;
    db.filter_ = std::move(filter);
    db.allRecords_ = request.allRecords;
    db.allColumns_ = request.allColumns;
    db.strict_ = request.strict;
    db.typing = request.typing;
    if (!request.displayText) db.wholeValues_ = request.lineBreaks;
    // Recovery reads a window of several databases' size (a database behind other bytes, or
    // databases run together); the filter never reads past the blocks one database can name.
    const bool recovering = request.recovery == Recovery::Always;
    db.input =
        request.bytes ? request.bytes : FileBytes::open(request.path, recovering ? kRecoveryReach : kDatabaseReach);
    db.source = db.input;

    const auto recover = [&] {
        RecoverOptions options;
        options.partial = request.partial;
        options.report = request.report;
        options.at = request.at;
        // A file refused as the filter reads it, and longer than that, is read again as far as
        // recovery reads.
        if (!request.bytes && db.input->streamCut() && db.input->reach() < kRecoveryReach) {
            db.input = FileBytes::open(request.path, kRecoveryReach);
            db.source = db.input;
        }
        RecoveryResult r = recoverDatabase(*db.input, options);
        if (!r.recoveredAnything() && !(request.recovery == Recovery::Always && request.openWhenNothingRecovered))
            throw FileError(FileSide::Input, FileFault::Damaged, db.name(), r.summary());
        db.recovery = std::move(r);
        // The image stands for what was read; what lies past recovery's reach is said here.
        if (db.input->streamCut()) db.warnings.push_back(db.input->cutWarning());
        if (!db.recovery->image) return;
        db.source = db.recovery->image;
        db.rows_ = db.recovery->rows;
        if (request.warnOfLoss) db.rowsWarning_ = db.recovery->lossProblem();
        db.session = openOver(db.filter_, db.source, request.observer);
    };

    if (request.recovery == Recovery::Always) {
        recover();
    } else {
        db.session = std::make_unique<FilterSession>(db.filter_, db.input, request.observer);
        try {
            openSession(*db.session, request.recoveryWay);
        } catch (const FileError &) {
            std::optional<RecoveryResult> empty = standInFor(*db.input, db.session->header());
            db.session.reset(); // its last calls come before those of the session that follows
            if (empty) {
                db.source = empty->image;
                db.rows_ = 0;
                db.rowsWarning_ = Problem{.kind = ProblemKind::LeadingWarning,
                                          .count = empty->recordsLeftOut,
                                          .text = noRecordsWarning(empty->recordsLeftOut, request.recoveryWay)};
                db.standIn_ = true;
                if (request.beforeStandIn) request.beforeStandIn(*db.source);
                db.session = openOver(db.filter_, db.source, request.observer);
            } else if (request.recovery == Recovery::OnRefusal) {
                recover();
            } else {
                throw;
            }
        }
    }
    if (!db.session) return db; // nothing recovered, and the front end asked for the result all the same

    if (db.rows_ >= 0) db.session->limitRecords(db.rows_, db.rowsWarning_);
    if (db.standIn_) db.session->standFor(*db.input);
    db.session->setAllRecords(db.allRecords_);
    if (db.wholeValues_) db.session->setWholeValues(*db.wholeValues_);
    db.choice = chooseEncodingFor(*db.source, request.encoding);
    db.decoder = TextDecoder(db.choice.encoding);
    if (db.choice.guess && db.choice.guess->warning)
        db.warnings.push_back(
            {.kind = ProblemKind::EncodingDoubt, .path = db.name(), .text = *db.choice.guess->warning});
    // What the header and the form show is known before the first record: a strict read of a
    // header claiming thousands of fields fails before it reads one.
    if (request.strict)
        if (const std::vector<Problem> w = sessionWarnings(*db.session); !w.empty()) refuseWarnings(*db.input, w);
    return db;
}

RecoveryReport recoveryReport(OpenedDatabase &db) {
    if (!db.recovery) return {};
    RecoveryReport report = recoveryReport(*db.recovery);
    if (report.json.is_null() || !db.session) return report;
    // In place, as the rest of the report is built (core/json_release.h).
    nlohmann::json &names = report.json["fields"];
    names = nlohmann::json::array();
    for (const auto &f : db.session->fields()) names.push_back(db.decoder.toUtf8(f.name));
    putChoiceJson(report.json["encoding"], db.choice); // as info --json gives it
    return report;
}

ColumnChoice OpenedDatabase::columns() {
    ColumnChoice choice = chooseColumns(*session, allColumns_);
    if (strict_)
        if (const auto leftOut = leftOutWarning(choice)) refuseWarnings(*input, {*leftOut});
    return choice;
}

std::unique_ptr<FilterSession> OpenedDatabase::reopen(SessionObserver *observer) const {
    auto again = openOver(filter_, source, observer);
    if (rows_ >= 0) again->limitRecords(rows_, rowsWarning_);
    if (standIn_) again->standFor(*input);
    again->setAllRecords(allRecords_);
    if (wholeValues_) again->setWholeValues(*wholeValues_);
    return again;
}

} // namespace fcdb
