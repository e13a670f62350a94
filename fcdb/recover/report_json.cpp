// report_json.cpp: printing a recovery's result as its JSON report. The report is built in
// place, never in a local value that an exception could leave half filled: a JSON container
// freed by its own destructor allocates (core/json_release.h).
#include "recover/report_json.h"

#include "fcformat.h"

#include <algorithm>

namespace fcdb {

using namespace recovery;

namespace {

// Has no default case, so a compiler that warns about unhandled enumerators can point out a new
// Use here. Free, and a value with no case of its own, reaches the return after the switch and
// reads "free".
const char *useName(Use u) {
    switch (u) {
    case Use::Header: return "header";
    case Use::Form: return "form";
    case Use::Spec: return "spec";
    case Use::Record: return "record";
    case Use::Damaged: return "damaged";
    case Use::Lost: return "lost";
    case Use::Padding: return "padding";
    case Use::Free: break;
    }
    return "free";
}

// Gives the same words to the map's spans and to the rows, so a record's status reads alike in
// both. Intact leaves the switch for the final return, as would a value without a case.
const char *statusName(Status s) {
    switch (s) {
    case Status::Found: return "found";
    case Status::Partial: return "partial";
    case Status::Intact: break;
    }
    return "intact";
}

// Keeps an absent word apart from one that is 0: the first prints as null, the second as 0. Both
// arms are made JSON values because a long and nullptr have no common type for the conditional.
nlohmann::json orNull(const std::optional<long> &value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Writes every key whether or not its word is there, so a reader of the report finds null rather
// than a missing key.
void putHeaderClaims(nlohmann::json &j, const HeaderClaims &h) {
    j = nlohmann::json::object();
    j["signature"] = h.signature;
    j["formBlock"] = orNull(h.formBlock);
    j["lastBlock"] = orNull(h.lastBlock);
    j["firstRecordBlock"] = orNull(h.firstRecordBlock);
    j["recordCount"] = orNull(h.recordCount);
    j["fieldCount"] = orNull(h.fieldCount);
    j["specBlock"] = orNull(h.specBlock);
}

// Where the database lies and which others the input holds.
void putFrame(nlohmann::json &j, const Frame &frame, const std::vector<OtherDatabase> &otherDatabases) {
    j = nlohmann::json::object();
    j["start"] = frame.start;
    j["end"] = frame.end;
    j["header"] = frame.headerFound;
    nlohmann::json &shifts = j["shifts"];
    shifts = nlohmann::json::array();
    for (const Shift &s : frame.shifts) {
        shifts.push_back(nlohmann::json::object());
        // Taken afresh in each round: the next push_back may move the array's elements, which
        // would leave an earlier reference dangling.
        nlohmann::json &entry = shifts.back();
        entry["at"] = s.at;
        // The direction is in the key and the size in the value: 3 bytes put in give "inserted":
        // 3, 3 bytes taken out give "removed": 3, never both in one entry.
        entry[s.inserted ? "inserted" : "removed"] = s.bytes;
    }
    nlohmann::json &transfer = j["transfer"];
    // At most one of the two counts is printed, crInserted first if both are set; with both zero,
    // "transfer" is null.
    if (frame.crInserted || frame.crRemoved) {
        transfer = nlohmann::json::object();
        transfer[frame.crInserted ? "crInserted" : "crRemoved"] = frame.crInserted ? frame.crInserted : frame.crRemoved;
    } else {
        transfer = nullptr;
    }
    nlohmann::json &others = j["others"];
    others = nlohmann::json::array();
    for (const OtherDatabase &o : otherDatabases) {
        others.push_back(nlohmann::json::object());
        nlohmann::json &entry = others.back();
        entry["offset"] = o.offset;
        entry["variant"] = variantWord(o.newVariant);
        entry["fields"] = o.fields;
        entry["records"] = o.records;
    }
}

// Reads r.details unchecked, so it may be called only for a result that has them.
void putBlockMap(nlohmann::json &map, const RecoveryResult &r) {
    map = nlohmann::json::array();
    for (const BlockSpan &b : r.details->map) {
        map.push_back(nlohmann::json::object());
        nlohmann::json &entry = map.back();
        entry["first"] = b.first;
        entry["last"] = b.last;
        entry["kind"] = useName(b.use);
        // Row 0 is a real row, so the test is for -1, not for zero.
        if (b.row >= 0) entry["row"] = b.row;
        if (b.status) entry["status"] = statusName(*b.status);
        // b.damage indexes r.damaged, so the map must be printed with the very list it was made
        // against, in the same order.
        if (b.damage >= 0) entry["problem"] = damageWords(r.damaged[static_cast<std::size_t>(b.damage)]);
    }
}

void putOverruled(nlohmann::json &list, const std::vector<Overruled> &overruled) {
    list = nlohmann::json::array();
    for (const Overruled &o : overruled) {
        list.push_back(nlohmann::json::object());
        nlohmann::json &entry = list.back();
        entry["word"] = o.word;
        // Made a std::string so that the text is compared, not the address of a character pointer.
        if (std::string(o.word) == "variant") {
            // For the variant, claimed is the header's byte and used a flag, so the two are turned
            // into words by different tests. A byte other than FC_VARIANT_NEW gets the old
            // variant's word, and "byte" keeps its actual value.
            entry["header"] = variantWord(o.claimed == FC_VARIANT_NEW);
            entry["byte"] = o.claimed;
            entry["used"] = variantWord(o.used != 0);
        } else {
            entry["header"] = o.claimed;
            entry["used"] = o.used;
        }
        entry["rule"] = o.rule;
        entry["why"] = overruleWhy(o);
    }
}

// A whole file gives null; otherwise "kind" tells which other keys follow. The same end.from is
// printed as "from" for padding and as "at" for a cut.
void putFileEnd(nlohmann::json &slot, const FileEnd &end) {
    if (end.kind == FileEnd::Kind::Whole) {
        slot = nullptr;
        return;
    }
    slot = nlohmann::json::object();
    if (end.kind == FileEnd::Kind::Padded) {
        slot["kind"] = "padded";
        slot["fill"] = end.fill;
        slot["from"] = end.from;
        slot["bytes"] = end.bytes;
    } else {
        slot["kind"] = "cut at 0x1A";
        slot["at"] = end.from;
        slot["marked"] = end.eofMarked;
    }
}

// Needs r.details, which recoveryReport checks. Each helper is handed the slot that j[...] has
// just created and fills it there, so a failure halfway leaves the finished parts owned by j.
void putReport(nlohmann::json &j, const RecoveryResult &r) {
    const RecoveryDetails &d = *r.details;
    // Made an object first: a null value given its first key by operator[] is left an object
    // without its map when that allocation fails, and its destructor then crashes.
    j = nlohmann::json::object();
    j["schema"] = "fcdb-recovery-report/1";
    j["file"] = d.file;
    j["puid"] = FC_PUID;
    j["size"] = d.size;
    j["variant"] = variantWord(r.newVariant);
    j["variantGuessed"] = r.variantGuessed;
    putHeaderClaims(j["header"], d.header);
    putFrame(j["frame"], r.frame, d.others);
    nlohmann::json &blocks = j["blocks"];
    blocks = nlohmann::json::object();
    blocks["total"] = d.blocksTotal;
    blocks["read"] = d.blocksRead;
    putBlockMap(j["map"], r);
    putOverruled(j["overruled"], r.overruled);
    putFileEnd(j["end"], r.end);
    nlohmann::json &damaged = j["damaged"];
    damaged = nlohmann::json::array();
    for (const Damage &dmg : r.damaged) {
        damaged.push_back(nlohmann::json::object());
        nlohmann::json &entry = damaged.back();
        entry["block"] = dmg.block;
        putBlockBytes(entry["bytes"], dmg.block, static_cast<long>(d.size));
        entry["problem"] = damageWords(dmg);
        entry["rule"] = dmg.rule ? nlohmann::json(dmg.rule) : nlohmann::json(nullptr);
    }
    nlohmann::json &leftOut = j["leftOut"];
    leftOut = nlohmann::json::array();
    for (const LeftOut &l : d.leftOut) {
        leftOut.push_back(nlohmann::json::object());
        nlohmann::json &entry = leftOut.back();
        entry["block"] = l.block;
        entry["rule"] = l.rule;
    }
    nlohmann::json &records = j["records"];
    records = nlohmann::json::object();
    records["intact"] = r.counts.intact;
    records["found"] = r.counts.found;
    records["partial"] = r.counts.partial;
    records["lost"] = r.counts.lost;
    j["names"] = r.namesFromForm ? "form" : "numbered";
    j["fieldCount"] = r.fields;
    j["fields"] = nlohmann::json::array(); // filled when the image is opened (open/open.h)
    nlohmann::json &rows = j["rows"];
    rows = nlohmann::json::array();
    for (const RecoveredRow &row : d.rows) {
        rows.push_back(nlohmann::json::object());
        nlohmann::json &entry = rows.back();
        entry["status"] = statusName(row.status);
        entry["block"] = row.block;
        // Only a partial row gets "missing"; its absence on other rows means that no value is
        // reported unreadable.
        if (row.status == Status::Partial) {
            nlohmann::json &missing = entry["missing"];
            missing = nlohmann::json::array();
            // Turns the 0-based index into field numbers counted from 1: with 5 fields and
            // firstMissing 3, the list is [4, 5]. A firstMissing of -1 ends the loop at once and
            // leaves the list empty.
            for (int m = row.firstMissing; m >= 0 && m < r.fields; ++m) missing.push_back(m + 1);
        }
    }
    nlohmann::json &noted = j["notes"];
    noted = nlohmann::json::array();
    for (const Note &n : r.notes) noted.push_back(noteWords(n));
}

} // namespace

// Both ends are inclusive, and the last is held to the file's size: block 17 of 128 bytes gives
// [2176, 2303], but [2176, 2199] in a file of 2200 bytes. The block must start inside the file, or
// the last byte comes out below the first.
void putBlockBytes(nlohmann::json &slot, long block, long size) {
    slot = nlohmann::json::array();
    slot.push_back(block * FC_BLOCK_SIZE);
    slot.push_back(std::min<long>((block + 1) * FC_BLOCK_SIZE, size) - 1);
}

// Fills the JSON inside the object it returns, so that if printing throws, RecoveryReport's
// destructor releases what was built so far.
RecoveryReport recoveryReport(const RecoveryResult &r) {
    RecoveryReport report;
    if (r.details) putReport(report.json, r);
    return report;
}

} // namespace fcdb
