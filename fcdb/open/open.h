// open.h: the one way every front end (the commands, convert, Python, the SQLite module, trace,
// the benchmarks and fuzz targets) gets from a file to records: map it, open it through the
// filter (a refusal worded in full), stand in for a database of no records, recover when asked,
// choose the code page and make its decoder. Nothing here prints: what a front end shows of the
// warnings is its own affair.
#pragma once

#include "host/columns.h"
#include "encoding/decoder.h"
#include "input/input.h"
#include "core/line_breaks.h"
#include "host/plugin.h"
#include "core/problem.h"
#include "host/session.h"
#include "encoding/choice.h"
#include "encoding/option.h"
#include "recover/recover.h"
#include "recover/report_json.h"
#include "types/column_types.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fcdb {

enum class Recovery {
    Off,       // the file as the filter reads it
    OnRefusal, // the file, or what recovery gets out of it when the filter refuses it (convert --recover)
    Always,    // what recovery gets out of the file, damaged or not (fcdb recover, recover=True, 'recover')
};

struct OpenRequest {
    // The file: bytes when the front end has them already, else path ("-" for standard input),
    // mapped as FileBytes::open maps it.
    std::string path;
    std::shared_ptr<const FileBytes> bytes;

    EncodingOption encoding;
    Recovery recovery = Recovery::Off;
    bool partial = false; // recovered: records of which only some values are readable, too
    long at = -1;         // recovered: the database whose header starts at this input byte (-1: the first)
    // Recovered: keep what the report prints (recoveryReport below). Without it the report is null.
    bool report = false;
    // Recovery::Always: a file of which nothing could be had opens with no session (the
    // recovery result says why), for a front end that still writes the report; otherwise it
    // is refused.
    bool openWhenNothingRecovered = false;
    // Recovered: the records lost (or left out as partial) are the first of the file's warnings,
    // for a front end that gives no summary of its own (Python, the SQLite module).
    bool warnOfLoss = false;
    // How the front end recovers a file, for the hint of a refusal: "fcdb recover",
    // "recover=True", "the argument 'recover'" (recover/recover.h).
    const char *recoveryWay = kFcdbRecoverWay;
    bool allRecords = false; // old variant: read on along the chain past the header's count
    bool allColumns = false; // keep the fields that have no name and are empty in every record
    // Text (every value as the file holds it), or each column's type inferred from its values,
    // two-digit years read by the pivot (fcdb --types, types=, 'types=infer').
    ColumnTyping typing;
    // Every value whole, its line breaks joined or kept: what the sessions deliver.
    LineBreaks lineBreaks = LineBreaks::Join;
    // The values as the filter gives them instead, its display text cut at 1,024 characters
    // (fcdb show and trace show that; info reads no value).
    bool displayText = false;
    // Any warning is an error: what the header and the form show fails the open, the fields
    // left out fail columns(); the rest is the reader's to refuse at the end of the data.
    bool strict = false;
    SessionObserver *observer = nullptr; // sees every call of every session opened (fcdb trace)
    // Called with the repaired image of a database of no records, before the session over it
    // is opened (fcdb trace says why a second session follows the refused one).
    std::function<void(const FileBytes &image)> beforeStandIn;
};

// A database opened for reading: its session, the code page and decoder for its texts, and
// what recovery made of it when recovered.
class OpenedDatabase {
public:
    std::shared_ptr<const FileBytes> input;  // the file as given
    std::shared_ptr<const FileBytes> source; // what the sessions read: the input or a repaired image of it
    // Opened; null only when nothing could be recovered and the request allowed that.
    std::unique_ptr<FilterSession> session;
    EncodingChoice choice; // the code page, and how auto chose it
    TextDecoder decoder;   // for that code page; one thread's
    // Known at open: a doubt about the code page, a cut in what recovery read.
    std::vector<Problem> warnings;
    std::optional<RecoveryResult> recovery; // when recovery was asked for and ran
    ColumnTyping typing;                    // as the request asked, for the export and the readers

    // The name messages give the file ("<stdin>" for standard input).
    const std::string &name() const { return input->name(); }
    // The fields outputs keep, as every export chooses them (chooseColumns: the records are
    // read once when a field has no name, then the session is rewound). With strict, fields left
    // out are refused (FileError).
    ColumnChoice columns();
    // Another session over the same source, opened as the first was (records limited, the chain
    // read on as asked): for a second reader of the file, without recovering it again.
    std::unique_ptr<FilterSession> reopen(SessionObserver *observer = nullptr) const;

private:
    friend OpenedDatabase openDatabase(std::shared_ptr<const FilterLibrary>, const OpenRequest &);
    std::shared_ptr<const FilterLibrary> filter_;
    int rows_ = -1;                      // the records the source holds for real; -1: as the filter reads them
    std::optional<Problem> rowsWarning_; // the first of the file's warnings (an empty database's, the records lost)
    bool standIn_ = false;               // an empty database, read through a stand-in: sessions tell of the input
    bool allRecords_ = false, allColumns_ = false, strict_ = false;
    std::optional<LineBreaks> wholeValues_; // none: the filter's display text
};

// Opens the file the request names. Throws FileError naming the file and what is wrong with it
// (a missing file, a refusal with recovery's hint, nothing recovered, with strict a warning
// the header or the form shows), UsageError for a code page iconv does not know.
OpenedDatabase openDatabase(std::shared_ptr<const FilterLibrary> filter, const OpenRequest &request);

// The recovery report (docs/recovery-report.md) of a database opened with recovery and
// OpenRequest::report, its "fields" and "encoding" as the code page chosen reads them; null
// otherwise.
RecoveryReport recoveryReport(OpenedDatabase &db);

// session.open(), with a refusal told in full: FileError naming the file and what is wrong with
// it ("empty file", "not a First Choice database", "truncated ...", "damaged ..."), and where
// the blocks show damage, that the front end's way to recover (`recoveryWay`) gets out what is
// intact. openDatabase's own step, for the tests and fuzz targets that drive a session over bytes
// of their own.
void openSession(FilterSession &session, std::string_view recoveryWay = kFcdbRecoverWay);

// The code page a database's texts are read in, for the bytes a session reads (a repaired
// image's when recovered): the one asked for, or auto's choice from those texts.
EncodingChoice chooseEncodingFor(const FileBytes &file, const EncodingOption &option);

} // namespace fcdb
