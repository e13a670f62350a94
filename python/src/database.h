// database.h: one database file as the Python package sees it, over fcdb's core: the same
// filter session, the same decoding and column names, the same record-count check as fcdb
// export. Nothing here touches Python, so all of it runs with the GIL released.
#pragma once

#include "host/columns.h"
#include "encoding/decoder.h"
#include "input/input.h"
#include "host/plugin.h"
#include "host/session.h"
#include "host/record_pager.h"
#include "host/record_source.h"
#include "encoding/choice.h"
#include "encoding/option.h"
#include "open/open.h"
#include "types/column_types.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fcpy {

// One record's texts, decoded to UTF-8, one per field.
using Record = std::vector<std::string>;

// The texts of several records in one buffer, decoded to UTF-8: value k (record k / fields,
// field k % fields) is text[ends[k - 1], ends[k]), from 0 for the first. What to_pandas reads:
// no string per value, and a cleared chunk keeps its memory for the next records.
struct TextChunk {
    std::string text;
    std::vector<std::size_t> ends;
    std::size_t records = 0;

    void clear() {
        text.clear();
        ends.clear();
        records = 0;
    }
};

struct FieldInfo {
    std::string name; // decoded
    int width = 0;
};

// How a file is read, as fcdb's options of the same names.
struct ReadOptions {
    // Any warning is an error: FormatFailure "FILE: TEXT; TEXT" at open for what the header and
    // the form show, and in place of the end of a read through the data for the rest.
    bool strict = false;
    // Old variant: read on along the record chain past the header's record count.
    bool allRecords = false;
    // Read what fcdb recover gets out of a damaged file: the records of its repaired image.
    bool recover = false;
    // Every field, also those that have no name and are empty in every record (which are left
    // out otherwise, with a warning, as fcdb export leaves them out).
    bool allColumns = false;
    // types="infer": to_pandas gives each column its type (and pandas dtype), read from the
    // values, two-digit years by the pivot.
    fcdb::ColumnTyping typing;
    // A value's line breaks joined (one space, nothing after a hyphen) or kept, with the
    // control characters: fcdb's --line-breaks. Either way every character of the value.
    fcdb::LineBreaks lineBreaks = fcdb::LineBreaks::Join;
};

// Loads the filter once for the whole process (every Database shares it); throws fcdb::FileError
// when the library cannot be loaded or is not ours.
void loadFilter(const std::string &path);
std::shared_ptr<const fcdb::FilterLibrary> filter();

// The bytes of a path, read as fcdb reads them: as far as reach (kRecoveryReach to recover).
// Throws IoFailure (with errno) when the path cannot be opened or is a folder, or when the file
// keeps changing while it is read.
std::shared_ptr<const fcdb::FileBytes> mapFile(const std::string &path, std::size_t reach = fcdb::kDatabaseReach);

// The encoding= argument read into its kind. Throws UnknownEncoding when iconv does not know the
// name, or it is empty (which iconv would take for the locale's own code page).
fcdb::EncodingOption parseEncoding(const std::string &encoding);

// fcdb::openDatabase with the loaded filter, its failures as the package's: AllocFailure when the
// filter's two blocks cannot be had, FormatFailure naming the file and what is wrong with it.
fcdb::OpenedDatabase openDatabase(const fcdb::OpenRequest &request);

// What a complete read of the file found, shared by a Database and the record streams it hands
// out: whichever reaches the end first records the warnings.
class ReadFacts {
public:
    // A warning that goes before those of the read (a doubt about the code page, as fcdb prints
    // it before the export's); set before any stream reads.
    void lead(fcdb::Problem warning);
    void noteEnd(std::vector<fcdb::Problem> warnings);
    std::optional<std::vector<fcdb::Problem>> warnings() const;
    // The warnings, the first time this is called once they are known; empty otherwise. So
    // that each is reported once to Python's warnings module, whichever read finds it.
    std::vector<fcdb::Problem> takeUnreported();

private:
    mutable std::mutex mutex_;
    std::vector<fcdb::Problem> leading_;
    std::optional<std::vector<fcdb::Problem>> warnings_;
    bool reported_ = false;
};

// A filter session opened on a file: decoded field names, columns and records in file order, of
// the fields a choice of columns keeps. One thread at a time.
class RecordStream {
public:
    // Over an opened session (the open service's, or another over the same source), read in the
    // code page chosen, of the fields columns keeps.
    RecordStream(std::unique_ptr<fcdb::FilterSession> session, const fcdb::EncodingChoice &choice, ReadOptions options,
                 std::shared_ptr<ReadFacts> facts, fcdb::ColumnChoice columns);

    // The fields and columns the choice keeps.
    const std::vector<FieldInfo> &fields() const { return fields_; }
    const std::vector<std::string> &columns() const { return columns_; }
    const fcdb::ColumnChoice &columnChoice() const { return columnChoice_; }
    // What the file's header claims (an empty database's own, not its stand-in image's).
    const fcdb::HeaderFacts &header() const { return session_->inputHeader(); }
    // The code page the stream reads in, and how "auto" chose it.
    const fcdb::EncodingChoice &encodingChoice() const { return choice_; }

    // Appends up to max records to out; false once the data has ended (out may have received
    // the last ones). Throws FormatFailure when a record cannot be read, or with strict when
    // the data ends with warnings.
    bool read(std::vector<Record> &out, std::size_t max);
    // The same into one buffer: appends up to max records to out.
    bool read(TextChunk &out, std::size_t max);
    // Decodes a record in place, as the export pipeline does (of the chosen fields only: the
    // pager's source hands on no others).
    void decode(fcdb::RawRecord &raw);
    fcdb::FilterSession &session() { return *session_; }

private:
    void end();

    fcdb::TextDecoder decoder_;
    fcdb::EncodingChoice choice_;
    ReadOptions options_;
    std::unique_ptr<fcdb::FilterSession> session_;
    std::shared_ptr<ReadFacts> facts_;
    fcdb::ColumnChoice columnChoice_;
    std::vector<FieldInfo> fields_;
    std::vector<std::string> columns_;
    bool ended_ = false;
    fcdb::RecordText text_; // the session's buffer, reused from record to record
};

// The state behind a Python Database: its file, the facts of a complete read, and a session of
// its own for records(start, stop), reading through saved positions as fcdb show does. Safe to
// use from several threads (calls are serialised), a close racing the others included: the
// facts below stay as they are after a close, the bytes stay alive while a stream reads them.
class Database {
public:
    // options.recover: read the file through fcdb's recovery (fcdb recover) and give the records
    // of the repaired image; throws FormatFailure when nothing could be recovered. encoding
    // auto is resolved from the texts of the file read (the repaired image, when recovered).
    Database(std::shared_ptr<const fcdb::FileBytes> file, fcdb::EncodingOption encoding, ReadOptions options);

    // These stay readable after close(); callers check requireOpen() first where a closed
    // database must refuse. fields and columns are those the choice of columns keeps.
    const std::vector<FieldInfo> &fields() const { return fields_; }
    const std::vector<std::string> &columns() const { return columns_; }
    bool newVariant() const { return header_.newVariant; }
    int recordCount() const { return header_.recordCount; }
    const std::string &name() const { return name_; }
    // The code page the texts are read in: the one given, or the one "auto" chose.
    const std::string &encoding() const { return encoding_; }
    // How "auto" chose it, as fcdb info --json's "encoding" (JSON text); empty for a given one.
    const std::string &encodingGuess() const { return guess_; }
    const ReadOptions &options() const { return options_; }
    ReadFacts &facts() { return *facts_; }
    // The recovery report (docs/recovery-report.md), as JSON text; empty unless recovered.
    const std::string &report() const { return report_; }

    // A new session over the same bytes, for one iteration or to_pandas.
    std::unique_ptr<RecordStream> stream() const;
    // fcdb's warnings for the file, reading it through once first when no read has reached the
    // end yet.
    std::vector<fcdb::Problem> warnings();
    // Records start .. stop-1 (counting from 0); stop nullopt reads to the end. Negative values
    // count from the end, as Python's slices do.
    std::vector<Record> records(long start, std::optional<long> stop);
    // The number of records delivered, reading on through saved positions to the end once.
    std::size_t size();

    // Drops the session and the bytes; every call after it that reads throws std::logic_error.
    void close();
    bool closed() const;
    // Throws std::logic_error once closed.
    void requireOpen() const;

private:
    std::unique_ptr<RecordStream> stream(ReadOptions options) const;
    void requireOpenLocked() const;
    std::size_t countAll();

    mutable std::mutex mutex_;
    // Set by close(); read without the lock, so that a check made with the GIL held never waits
    // for a records() call on another thread.
    std::atomic<bool> closed_{false};
    // What every stream opens another session of; null once closed.
    std::shared_ptr<const fcdb::OpenedDatabase> opened_;
    std::string name_;
    fcdb::EncodingChoice choice_;
    std::string encoding_;
    std::string guess_;
    ReadOptions options_;
    std::shared_ptr<ReadFacts> facts_;
    fcdb::ColumnChoice columnChoice_; // made once, by the first stream; every later one reads by it
    std::vector<FieldInfo> fields_;
    std::vector<std::string> columns_;
    fcdb::HeaderFacts header_;
    std::string report_; // recovered: the report
    // Made on the first records() call.
    std::unique_ptr<RecordStream> paged_;
    std::unique_ptr<fcdb::SessionSource> source_;
    std::unique_ptr<fcdb::RecordPager> pager_;
};

// The warnings fcdb prints for a session that has read to its end, each naming the file: the
// session's, then that of the fields choice leaves out.
std::vector<fcdb::Problem> sessionWarnings(const fcdb::FilterSession &session, const fcdb::ColumnChoice &choice = {});

} // namespace fcpy
