// context.cpp: the shared filter library, sessions over files and over repaired images, the
// code page of each file, and warnings.
#include "commands/context.h"

#include "core/error.h"
#include "recover/recover.h"
#include "inspect/session_checks.h"

#include <iostream>

namespace fcdb {

std::shared_ptr<const FilterLibrary> AppContext::filter() {
    std::lock_guard lock(mutex_);
    if (!filter_) filter_ = FilterLibrary::load(locateFilter(filterPath));
    return filter_;
}

std::unique_ptr<FilterSession> AppContext::openDatabase(const std::string &path, SessionObserver *observer) {
    auto lib = filter();
    auto bytes = FileBytes::open(path);
    auto session = std::make_unique<FilterSession>(lib, bytes, observer);
    try {
        openSession(*session);
    } catch (const FileError &) {
        // The filter refuses a database of no records; its fields are still worth having.
        if (!session->header().hasSignature || session->header().recordCount != 0) throw;
        RecoverOptions options;
        options.report = false;
        RecoveryResult r = recoverDatabase(*bytes, options);
        if (!r.standIn) throw;
        session.reset();
        auto empty = openRecovered(r, observer);
        empty->limitRecords(0, kNoRecordsWarning);
        return empty;
    }
    return session;
}

std::unique_ptr<FilterSession> AppContext::openRecovered(RecoveryResult &result, SessionObserver *observer) {
    if (!result.image)
        throw FileError(FileSide::Input, FileFault::Damaged, result.report.value("file", std::string("<memory>")),
                        "nothing could be recovered");
    auto session = std::make_unique<FilterSession>(filter(), result.image, observer);
    openSession(*session);
    session->limitRecords(result.rows);
    if (result.report.is_null()) return session;
    // The code page as for any file, from the repaired image's texts; the command warns of a doubt.
    const EncodingChoice choice =
        fcdb::chooseEncoding(encoding, result.image->bytes(), readHeader(result.image->bytes()));
    TextDecoder decoder(choice.encoding);
    // In place, as the rest of the report is built (core/json_release.h).
    nlohmann::json &names = result.report["fields"];
    names = nlohmann::json::array();
    for (const auto &f : session->fields()) names.push_back(decoder.toUtf8(f.name));
    putChoiceJson(result.report["encoding"], choice); // as info --json gives it
    return session;
}

EncodingChoice AppContext::chooseEncoding(const FileBytes &file) {
    EncodingChoice choice = fcdb::chooseEncoding(encoding, file.bytes(), readHeader(file.bytes()));
    if (choice.guess && choice.guess->warning) warn(file.name() + ": " + *choice.guess->warning);
    return choice;
}

TextDecoder AppContext::decoderFor(const FileBytes &file) { return TextDecoder(chooseEncoding(file).encoding); }

void AppContext::warn(const std::string &text) {
    if (quiet) return;
    std::lock_guard lock(mutex_);
    std::cerr << "fcdb: warning: " << text << std::endl;
}

} // namespace fcdb
