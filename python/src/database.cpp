// database.cpp: sessions, decoding and ranges of records for the Python package.
#include "database.h"

#include "errors.h"
#include "inspect/header.h"
#include "export/pipeline.h"
#include "checks/session_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace fcpy {

namespace {

std::mutex filterMutex;
std::shared_ptr<const fcdb::FilterLibrary> loadedFilter;

// Runs f, turning the core's FileError (a damaged file, in a session) into a FormatFailure.
template <typename F>
auto asFormatFailure(F &&f) -> decltype(f()) {
    try {
        return f();
    } catch (const FormatFailure &) {
        throw;
    } catch (const fcdb::FileError &e) {
        throw FormatFailure(e);
    }
}

} // namespace

void loadFilter(const std::string &path) {
    std::lock_guard lock(filterMutex);
    if (!loadedFilter) loadedFilter = fcdb::FilterLibrary::load(path);
}

std::shared_ptr<const fcdb::FilterLibrary> filter() {
    std::lock_guard lock(filterMutex);
    if (!loadedFilter) throw std::logic_error("the fcfilter library is not loaded");
    return loadedFilter;
}

std::shared_ptr<const fcdb::FileBytes> mapFile(const std::string &path, std::size_t reach) {
    // The core reads "-" as standard input: here it is a path like any other, which must exist.
    if (path == "-" && ::access(path.c_str(), F_OK) != 0)
        throw IoFailure(fcdb::FileError::system(fcdb::FileSide::Input, path, errno));
    try {
        return fcdb::FileBytes::open(path, reach);
    } catch (const fcdb::FileError &e) {
        // A folder is refused in the system's words, as reading one fails (IsADirectoryError).
        if (e.fault() == fcdb::FileFault::NotAFile)
            throw IoFailure(fcdb::FileError::system(fcdb::FileSide::Input, path, e.errnum()));
        throw IoFailure(e);
    }
}

fcdb::EncodingOption parseEncoding(const std::string &encoding) {
    if (encoding.empty()) throw UnknownEncoding("encoding: a code page name is needed, not an empty text");
    try {
        return fcdb::EncodingOption::parse(encoding);
    } catch (const fcdb::UsageError &e) {
        throw UnknownEncoding(e.what());
    }
}

fcdb::OpenedDatabase openDatabase(const fcdb::OpenRequest &request) {
    try {
        return fcdb::openDatabase(filter(), request);
    } catch (const fcdb::FileError &e) {
        // Only a session's two blocks are an allocation the core reports as a file's fault.
        if (e.fault() == fcdb::FileFault::Allocation) throw AllocFailure(e);
        throw FormatFailure(e);
    }
}

void ReadFacts::lead(fcdb::Problem warning) {
    std::lock_guard lock(mutex_);
    leading_.push_back(std::move(warning));
}

void ReadFacts::noteEnd(std::vector<fcdb::Problem> warnings) {
    std::lock_guard lock(mutex_);
    if (warnings_) return;
    warnings.insert(warnings.begin(), leading_.begin(), leading_.end());
    warnings_ = std::move(warnings);
}

std::optional<std::vector<fcdb::Problem>> ReadFacts::warnings() const {
    std::lock_guard lock(mutex_);
    return warnings_;
}

std::vector<fcdb::Problem> ReadFacts::takeUnreported() {
    std::lock_guard lock(mutex_);
    if (!warnings_ || reported_) return {};
    reported_ = true;
    return *warnings_;
}

namespace {

// fcdb's --strict: the warnings as one error, "FILE: TEXT; TEXT".
void refuseWarnings(const fcdb::FilterSession &session) {
    const std::vector<fcdb::Problem> warnings = fcdb::sessionWarnings(session);
    if (!warnings.empty()) asFormatFailure([&] { fcdb::refuseWarnings(session.file(), warnings); });
}

} // namespace

std::vector<fcdb::Problem> sessionWarnings(const fcdb::FilterSession &session, const fcdb::ColumnChoice &choice) {
    std::vector<fcdb::Problem> out = fcdb::sessionWarnings(session);
    if (auto leftOut = fcdb::leftOutWarning(choice)) {
        leftOut->path = session.file().name();
        out.push_back(std::move(*leftOut));
    }
    return out;
}

RecordStream::RecordStream(std::unique_ptr<fcdb::FilterSession> session, const fcdb::EncodingChoice &choice,
                           ReadOptions options, std::shared_ptr<ReadFacts> facts, fcdb::ColumnChoice columns)
    : decoder_(choice.encoding), choice_(choice), options_(options), session_(std::move(session)),
      facts_(std::move(facts)), columnChoice_(std::move(columns)) {
    const fcdb::TableInfo table = fcdb::describeTable(*session_, decoder_, columnChoice_);
    columns_ = table.columns;
    for (const std::size_t i : columnChoice_.kept) {
        const fcdb::FieldDef &f = session_->fields()[i];
        fields_.push_back({decoder_.toUtf8(f.name), f.width});
    }
}

void RecordStream::end() {
    ended_ = true;
    if (options_.strict) refuseWarnings(*session_);
    if (facts_) facts_->noteEnd(sessionWarnings(*session_, columnChoice_));
}

void RecordStream::decode(fcdb::RawRecord &raw) {
    for (auto &value : raw)
        if (!fcdb::isAscii(value)) value = decoder_.toUtf8(value);
}

bool RecordStream::read(std::vector<Record> &out, std::size_t max) {
    if (ended_) return false;
    fcdb::RawRecord raw;
    for (std::size_t n = 0; n < max; ++n) {
        raw.reserve(fields_.size()); // handed to the session, which fills it for the next record
        const bool got = asFormatFailure([&] { return session_->next(raw); });
        if (!got) {
            end();
            return false;
        }
        fcdb::keepChosen(raw, columnChoice_);
        decode(raw);
        out.push_back(std::move(raw));
        raw = {};
    }
    return true;
}

bool RecordStream::read(TextChunk &out, std::size_t max) {
    if (ended_) return false;
    for (std::size_t n = 0; n < max; ++n) {
        const bool got = asFormatFailure([&] { return session_->next(text_); });
        if (!got) {
            end();
            return false;
        }
        const std::size_t base = out.text.size();
        const auto appendValue = [&](std::size_t i) {
            const std::string_view value = text_[i];
            if (fcdb::isAscii(value))
                out.text.append(value);
            else
                out.text.append(decoder_.toUtf8(value));
            out.ends.push_back(out.text.size());
        };
        if (columnChoice_.leftOut) {
            // Only the chosen fields, one value at a time.
            for (const std::size_t i : columnChoice_.kept) appendValue(i);
        } else if (fcdb::isAscii(text_.text())) {
            // Nearly every record: its texts are their own UTF-8, copied as one piece.
            out.text.append(text_.text());
            for (std::size_t i = 0; i < text_.size(); ++i) out.ends.push_back(base + text_.end(i));
        } else {
            for (std::size_t i = 0; i < text_.size(); ++i) appendValue(i);
        }
        ++out.records;
    }
    return true;
}

Database::Database(std::shared_ptr<const fcdb::FileBytes> file, fcdb::EncodingOption encoding, ReadOptions options)
    : name_(file->name()), options_(options), facts_(std::make_shared<ReadFacts>()) {
    fcdb::OpenRequest request;
    request.bytes = std::move(file);
    request.encoding = std::move(encoding);
    // Recovered: the records of the repaired image, which is named like the input.
    request.recovery = options_.recover ? fcdb::Recovery::Always : fcdb::Recovery::Off;
    request.report = options_.recover;
    request.warnOfLoss = true; // as fcdb recover's summary says them
    request.recoveryWay = fcdb::kPythonRecoverWay;
    request.allRecords = options_.allRecords;
    request.allColumns = options_.allColumns;
    request.strict = options_.strict;
    request.typing = options_.typing;
    request.lineBreaks = options_.lineBreaks;
    // Opened once here so that a file the filter refuses fails at open, as fcdb does (strict:
    // also one whose header or form shows warnings), and the columns chosen once, as fcdb
    // export chooses them: every later stream reads by this choice. The pager reads this first
    // session directly, seeking back and forth, so the end it meets says nothing of a read in
    // file order: it neither notes the facts nor refuses warnings there.
    fcdb::OpenedDatabase db = openDatabase(request);
    columnChoice_ = asFormatFailure([&] { return db.columns(); });
    // "auto" was resolved by that open, from the texts of what is read, as fcdb chooses it; the
    // other streams read in the code page chosen. A doubt about it is the first warning, as
    // fcdb prints it first.
    choice_ = db.choice;
    encoding_ = choice_.encoding;
    if (choice_.guess) guess_ = fcdb::choiceJson(choice_).dump();
    for (const auto &w : db.warnings) facts_->lead(w);
    if (db.recovery) report_ = fcdb::recoveryReport(db).json.dump();
    paged_ = std::make_unique<RecordStream>(std::move(db.session), choice_, options_, nullptr, columnChoice_);
    opened_ = std::make_shared<const fcdb::OpenedDatabase>(std::move(db));
    fields_ = paged_->fields();
    columns_ = paged_->columns();
    header_ = paged_->header();
    source_ = std::make_unique<fcdb::SessionSource>(paged_->session(), &columnChoice_);
    pager_ = std::make_unique<fcdb::RecordPager>(*source_, name_);
}

void Database::requireOpenLocked() const {
    if (!opened_) throw std::logic_error("I/O operation on a closed database");
}

void Database::requireOpen() const {
    if (closed_) throw std::logic_error("I/O operation on a closed database");
}

std::unique_ptr<RecordStream> Database::stream() const { return stream(options_); }

std::unique_ptr<RecordStream> Database::stream(ReadOptions options) const {
    std::shared_ptr<const fcdb::OpenedDatabase> opened;
    {
        std::lock_guard lock(mutex_);
        requireOpenLocked();
        opened = opened_;
    }
    // Opened outside the lock: the stream keeps the bytes alive, and a records() call on
    // another thread need not wait for this open.
    std::unique_ptr<fcdb::FilterSession> session;
    try {
        session = opened->reopen();
    } catch (const fcdb::FileError &e) {
        if (e.fault() == fcdb::FileFault::Allocation) throw AllocFailure(e); // the filter's two blocks
        throw FormatFailure(e);
    }
    session->setAllRecords(options.allRecords);
    return std::make_unique<RecordStream>(std::move(session), choice_, options, facts_, columnChoice_);
}

std::vector<fcdb::Problem> Database::warnings() {
    if (auto known = facts_->warnings()) return *known;
    // Not strict: asking for the warnings gets them, never the error they would make.
    ReadOptions options = options_;
    options.strict = false;
    auto s = stream(options);
    std::vector<Record> sink;
    while (s->read(sink, 1024)) sink.clear();
    return facts_->warnings().value_or(std::vector<fcdb::Problem>{});
}

std::size_t Database::countAll() {
    return asFormatFailure([&] { return pager_->countAll(); });
}

std::size_t Database::size() {
    std::lock_guard lock(mutex_);
    requireOpenLocked();
    return countAll();
}

std::vector<Record> Database::records(long start, std::optional<long> stop) {
    std::lock_guard lock(mutex_);
    requireOpenLocked();
    if (start < 0 || (stop && *stop < 0)) {
        const long total = static_cast<long>(countAll());
        if (start < 0) start = std::max(0L, total + start);
        if (stop && *stop < 0) stop = std::max(0L, total + *stop);
    }
    std::vector<Record> out;
    if (stop && *stop <= start) return out;
    const auto first = static_cast<std::size_t>(start);
    // Read in pieces so that a range to the end of a large file is not one request.
    constexpr std::size_t kChunk = 4096;
    for (;;) {
        std::size_t want = kChunk;
        if (stop) want = std::min(want, static_cast<std::size_t>(*stop) - (first + out.size()));
        if (want == 0) break;
        auto raws = asFormatFailure([&] { return pager_->read(first + out.size(), want); });
        for (auto &raw : raws) {
            paged_->decode(raw);
            out.push_back(std::move(raw));
        }
        if (raws.size() < want) break;
    }
    return out;
}

void Database::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pager_.reset();
    source_.reset();
    paged_.reset();
    opened_.reset();
}

bool Database::closed() const { return closed_; }

} // namespace fcpy
