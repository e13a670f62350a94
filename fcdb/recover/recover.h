// recover.h: getting every intact record out of a damaged, truncated or empty database. The
// engine reads the blocks itself, decides which objects are whole, and lays them out as a new,
// valid database image in memory; the filter over that image then gives the values, so that
// recovered values are exactly what the filter makes of them (docs/recovery-report.md).
#pragma once

#include "input/input.h"
#include "core/problem.h"
#include "recover/findings.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fcdb {

struct RecoverOptions {
    bool partial = false; // write partial records, their unreadable values empty
    // Keep what only the report prints (RecoveryResult::details): the block map, the rows, the
    // other databases of the input. For a large file that costs more than the recovery itself.
    bool report = true;
    // Recover the database whose header starts at this input byte (the report's frame lists
    // those a file holds), not the first one; -1 for the first.
    long at = -1;
    // The fields alone: an image with a stand-in record (when the form is whole) and none of the
    // records found, which RecoveryResult::recordsLeftOut counts. For a header that counts no
    // records over blocks that hold some: the database is read as the header says, and the
    // warning can say what recovery would get out.
    bool fieldsOnly = false;
};

// The records recovery found, by what became of them (the report's "records").
struct RecoveryCounts {
    int intact = 0, found = 0, partial = 0, lost = 0;
};

// The header's words as the report gives them, each absent where the file is too short to hold
// it or the variant the blocks are read as has no such word.
struct HeaderClaims {
    bool signature = false;
    std::optional<long> formBlock, lastBlock, firstRecordBlock, recordCount, fieldCount, specBlock;
};

// Blocks first to last of one use (and one record): an entry of the report's map. A damaged
// block has one of its own.
struct BlockSpan {
    long first = 0, last = 0;
    recovery::Use use = recovery::Use::Free;
    int row = -1;                           // a record's row in the output, or -1
    std::optional<recovery::Status> status; // a record's
    int damage = -1;                        // a damaged block's first problem: index into damaged
};

// A record the image delivers, as a row.
struct RecoveredRow {
    recovery::Status status = recovery::Status::Intact;
    int block = 0;         // its first block
    int firstMissing = -1; // partial: its fields from this one on (0-based) are unreadable
};

// Another database the input holds, read as far as its fields and records.
struct OtherDatabase {
    long offset = 0;
    bool newVariant = false;
    int fields = 0;
    long records = 0;
};

// What only the report prints (RecoverOptions::report).
struct RecoveryDetails {
    std::string file;
    std::size_t size = 0;
    HeaderClaims header;
    std::vector<OtherDatabase> others;
    long blocksTotal = 0, blocksRead = 0; // the database's blocks on its grid, and those held whole
    std::vector<BlockSpan> map;           // every block, in order; padding left unread closes it
    std::vector<RecoveredRow> rows;
    std::vector<recovery::LeftOut> leftOut; // old variant: candidates the search left out
};

struct RecoveryResult {
    // The repaired database image, named like the input and carrying its identity (so that no
    // output replaces the input), ready for FilterSession; the input itself when the image would
    // be the input byte for byte (an undamaged file); null when not even the form or one record
    // could be had.
    std::shared_ptr<const FileBytes> image;
    RecoveryCounts counts;
    int rows = 0; // rows the image delivers; a session reads no more
    // The filter refuses a database of no records, so an image of one holds a stand-in record
    // that gives the fields and is never delivered (rows is 0); imageFile() leaves it out.
    bool standIn = false;
    // Records the file shows were there that come out of it not at all: lost ones, and partial
    // ones left out (without RecoverOptions::partial).
    int lost = 0, partialLeftOut = 0;
    // Blocks whose damage cost records, in block order: what a front end's warning names.
    std::vector<long> damagedBlocks;
    // With RecoverOptions::fieldsOnly: the records found (intact, found or partial) and left out.
    int recordsLeftOut = 0;

    // What recovery found, for the summary and the report.
    bool newVariant = false, variantGuessed = false;
    int fields = 0;             // values per record
    bool namesFromForm = false; // false: the fields are named "Field 1" to "Field N"
    bool formLost = false;
    long recordsShown = 0;                      // the records the file shows were there: found ones and lost ones
    recovery::Frame frame;                      // where the database lay in the input (its realigned bytes left out)
    std::vector<recovery::Damage> damaged;      // in block order
    std::vector<recovery::Overruled> overruled; // header words the blocks overruled, in the order judged
    recovery::FileEnd end;
    std::vector<recovery::Note> notes;
    std::optional<RecoveryDetails> details; // with RecoverOptions::report

    std::vector<unsigned char> emptyImage; // with a stand-in record: what imageFile() gives

    // The bytes `--image` writes: the image, or, with a stand-in record, the same database with
    // no records (its header counting 0, as the filter's readers expect of an empty database).
    std::vector<unsigned char> imageFile() const;
    // True when something was recovered: a row, or the fields of a database that holds none.
    bool recoveredAnything() const;
    // True for a database that truly holds no records: its header counts none, none was found,
    // none lost; only its fields come out.
    bool holdsNoRecords() const { return image && rows == 0 && standIn && lost == 0 && partialLeftOut == 0; }
    // "recovered 49 of 50 records; block 17 (bytes 2176-2303) is damaged: its record is lost"
    std::string summary() const;
    // The warning a front end gives when records are lost ("2 records are lost: blocks 17 and
    // 40 are damaged"), or empty when every record the file shows came out.
    std::string lossWarning() const;
    // The same as a value (RecordsLost, at the first damaged block), or none.
    std::optional<Problem> lossProblem() const;
};

RecoveryResult recoverDatabase(const FileBytes &input, const RecoverOptions &options);

// Where a file the filter refuses is damaged, in words for its error message: "block 17 (bytes
// 2176-2303): a record run's further block has marker 0x00, not 0x01"; empty when the blocks show
// no damage (a header that names no records, a file that is not a database).
std::string describeDamage(const FileBytes &input);

// The first damaged block, for info --json of a refused file: {"block": 17, "bytes": [2176,
// 2303], "problem": "..."}, or null when the blocks show no damage.
nlohmann::json firstDamage(const FileBytes &input);

// Every problem the blocks show, in block order (BlockDamaged, each with its block and bytes),
// then recovery's notes (RecoveryNote), each with the file's name as its path.
std::vector<Problem> damageFound(const FileBytes &input);

// How each front end recovers a file, for its hints: fcdb's command, the Python package's
// argument to open(), the SQLite module's argument.
inline constexpr const char *kFcdbRecoverWay = "fcdb recover";
inline constexpr const char *kPythonRecoverWay = "recover=True";
inline constexpr const char *kSqliteRecoverWay = "the argument 'recover'";

// For the message of a file the filter refuses that has a database header: where the blocks
// show damage (describeDamage) and that the front end's way to recover (`way`) gets out what is
// intact, as "; block 17 (bytes 2176-2303): ...; fcdb recover gets out what is intact"; empty
// for a file without the header's signature.
std::string recoveryHint(const FileBytes &input, std::string_view way = kFcdbRecoverWay);

// The warning of a database that holds no records, read through its image with a stand-in
// (recoverDatabase with fieldsOnly): that only its fields are given, and, when recovery finds
// the blocks of records all the same (recordsFound, its recordsLeftOut), how many, which the
// front end's way to recover gets out.
std::string noRecordsWarning(int recordsFound, std::string_view way = kFcdbRecoverWay);

} // namespace fcdb
