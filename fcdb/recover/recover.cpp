// recover.cpp: recovery from start to end: the header's claims, the variant (guessed from the
// blocks when the header is destroyed), the scan of the variant's objects, the image laid out
// from them, and the report.
#include "recover/recover.h"

#include "recover/file_end.h"
#include "recover/findings.h"
#include "recover/header_evidence.h"
#include "recover/image.h"

#include "inspect/file_image.h"

#include <algorithm>

namespace fcdb {

using namespace recovery;

namespace {

// A header without its signature says nothing: the variant is the one the blocks show. Nearly
// every block of a new-variant file lies in a run (a first block with a kind marker and a block
// count, further blocks with the matching marker); in an old-variant file the first byte of a
// block is the low half of a link word, and runs that hold together are rare. Blocks starting
// with two zero bytes count for neither: in the old variant they would link to the header, and
// in the new one they lie outside every run (unused blocks, often all zeros).
bool blocksLookNew(const Findings &f) {
    long inRuns = 0, looked = 0;
    auto marker = [&](long b) { return f.file[static_cast<std::size_t>(b) * FC_BLOCK_SIZE]; };
    for (long b = FC_NEW_HEADER_BLOCKS; b < f.wholeBlocks; ++b)
        if (marker(b) != 0 || f.file[static_cast<std::size_t>(b) * FC_BLOCK_SIZE + 1] != 0) ++looked;
    for (long b = FC_NEW_HEADER_BLOCKS; b < f.wholeBlocks;) {
        const uint8_t m = marker(b);
        const long count = blockWord(f.file, b, FC_RUN_COUNT);
        if ((m == FC_MARKER_RECORD || m == FC_MARKER_FORM || m == FC_MARKER_SPEC) && count >= 1 &&
            b + count <= f.wholeBlocks) {
            long e = b + 1;
            while (e < b + count && marker(e) == (m & FC_MARKER_FURTHER)) ++e;
            if (e == b + count) {
                inRuns += count;
                b = e;
                continue;
            }
        }
        ++b;
    }
    return looked > 0 && 2 * inRuns >= looked;
}

std::string plural(long n, const char *what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

Findings prepare(const std::shared_ptr<const Frame> &frame, std::span<const unsigned char> file,
                 const HeaderFacts &header, const FileEnd &end) {
    Findings f;
    f.frame = frame;
    f.file = file;
    f.header = header;
    f.end = end;
    f.blocks = fileBlocks(f.file);
    f.wholeBlocks = static_cast<long>(f.file.size() / FC_BLOCK_SIZE);
    f.use.assign(static_cast<std::size_t>(f.blocks), Use::Free);
    f.record.assign(static_cast<std::size_t>(f.blocks), -1);
    if (frame->bounded)
        f.notes.push_back("the search for the block grid stopped where the file's size bounds its work");
    return f;
}

void scanVariant(Findings &f) {
    if (f.newVariant)
        scanNewVariant(f);
    else
        scanOldVariant(f);
    std::stable_sort(f.damaged.begin(), f.damaged.end(),
                     [](const Damage &a, const Damage &b) { return a.block < b.block; });
}

const char *variantWord(bool newVariant) { return newVariant ? "new" : "old"; }

// The blocks are read as the database the frame places in the input, on its grid, padding after
// it left out. With the header's signature the variant byte names the variant; where the blocks
// look like the other one, or the named one gives nothing, the blocks are read as the other too,
// and the one that gets more out of them is taken (kRuleVariantByYield).
Findings scanFramed(const FileBytes &input, Frame framed) {
    const auto frame = std::make_shared<const Frame>(std::move(framed));
    const auto bytes = frame->view(input.bytes());
    const HeaderFacts header = readHeader(bytes);
    const FileEnd end = judgeFileEnd(bytes, header.hasSignature && header.newVariant ? header.lastBlock : -1);
    const auto file = end.kind == FileEnd::Kind::Padded && end.leftOut ? bytes.first(end.from) : bytes;
    Findings f = prepare(frame, file, header, end);
    const bool blocksNew = blocksLookNew(f);
    if (!header.hasSignature) {
        f.newVariant = blocksNew;
        f.variantGuessed = true;
        f.notes.push_back(std::string("the header has no signature: the blocks are read as the ") +
                          variantWord(f.newVariant) + " variant, which they look like");
        scanVariant(f);
        return f;
    }
    f.newVariant = header.newVariant;
    scanVariant(f);
    const Yield named = yieldOf(f);
    if (blocksNew == header.newVariant && (named.whole > 0 || named.form)) return f;
    Findings other = prepare(frame, file, header, end);
    other.newVariant = !header.newVariant;
    scanVariant(other);
    if (!otherVariantYieldsMore(named, yieldOf(other))) return f;
    const long byte = bytes.size() > FC_HEADER_VARIANT ? static_cast<long>(bytes[FC_HEADER_VARIANT]) : 0;
    other.overrule("variant", byte, other.newVariant ? 1 : 0, kRuleVariantByYield,
                   std::string("the variant byte names the ") + variantWord(header.newVariant) +
                       " variant, but the blocks read as the " + variantWord(other.newVariant) + " one give " +
                       plural(yieldOf(other).whole, "whole record") + " to its " + std::to_string(named.whole));
    // The variant first: the other words were read as its.
    std::rotate(other.overruled.begin(), other.overruled.end() - 1, other.overruled.end());
    return other;
}

// Records that read whole, the measure of a numbering of the blocks after a shift.
long wholeRecords(const Findings &f) {
    return std::count_if(f.records.begin(), f.records.end(),
                         [](const Object &o) { return o.status != Status::Partial; });
}

// Old variant: a shift is known from the grid less whole blocks (90 bytes inserted read as 38
// taken out), and the links after it name blocks by number, so that a block's number off by one
// breaks every chain past it; and where it lies only after the last chain's end before it (the
// heads between read as links on either alignment). The stretch after each of the first
// kRenumberedShifts shifts is numbered up to kRenumbering blocks either way, then started up to
// kStepBack blocks earlier, each choice kept when more records read whole under it (a scan
// for each: the work stays a fixed multiple of one scan). The new variant's runs neither name
// blocks nor read as runs off their alignment: its frame is left as the grid gives it.
constexpr long kStepBack = 8;
constexpr long kRenumbering = 2;
constexpr std::size_t kRenumberedShifts = 4;

// Tries each of the frames `make` gives for 1 .. n (and, with both, -n .. -1), keeping the first
// that makes the most records read whole.
template <typename Make>
void keepBest(const FileBytes &input, Findings &f, long n, bool both, Make make) {
    long best = wholeRecords(f);
    Frame base = *f.frame; // each choice is tried from the frame the choices before it settled
    base.bytes.clear();
    for (long k = both ? -n : 1; k <= n; ++k) {
        if (k == 0) continue;
        std::optional<Frame> other = make(base, k);
        if (!other) continue;
        Findings g = scanFramed(input, std::move(*other));
        if (g.newVariant || wholeRecords(g) <= best) continue;
        best = wholeRecords(g);
        f = std::move(g);
    }
}

Findings renumberShifts(const FileBytes &input, Findings f) {
    if (f.newVariant) return f;
    for (std::size_t shift = 0; shift < std::min(f.frame->shifts.size(), kRenumberedShifts); ++shift) {
        keepBest(input, f, kRenumbering, true,
                 [&](const Frame &base, long blocks) { return renumbered(input.bytes(), base, shift, blocks); });
        keepBest(input, f, kStepBack, false,
                 [&](const Frame &base, long back) { return renumbered(input.bytes(), base, shift, 0, back); });
    }
    return f;
}

// The findings of the database whose header starts at input byte `at` (-1: the first one), read
// on its own grid; `signatures` is databaseStarts of the input.
Findings scanAt(const FileBytes &input, const std::vector<long> &signatures, long at, bool listOthers = true) {
    Findings f = scanFramed(input, frameDatabase(input.bytes(), signatures, at, listOthers));
    if (f.frame->shifts.empty()) return f;
    return renumberShifts(input, std::move(f));
}

Findings scan(const FileBytes &input, long at = -1) { return scanAt(input, databaseStarts(input.bytes()), at); }

const char *useName(Use u) {
    switch (u) {
    case Use::Header: return "header";
    case Use::Form: return "form";
    case Use::Spec: return "spec";
    case Use::Record: return "record";
    case Use::Damaged: return "damaged";
    case Use::Lost: return "lost";
    case Use::Free: break;
    }
    return "free";
}

const char *statusName(Status s) {
    switch (s) {
    case Status::Found: return "found";
    case Status::Partial: return "partial";
    case Status::Intact: break;
    }
    return "intact";
}

nlohmann::json orNull(bool present, long value) { return present ? nlohmann::json(value) : nlohmann::json(nullptr); }

// The report is built in place, in RecoveryResult::report, never in a local value: a JSON
// container freed by its own destructor allocates (see core/json_release.h), and the report is
// freed without that however its building ends.
void putHeaderClaims(nlohmann::json &j, const Findings &f) {
    const HeaderFacts &h = f.header;
    const bool got = f.file.size() >= 2;
    j = nlohmann::json::object();
    j["signature"] = h.hasSignature;
    j["formBlock"] = orNull(got, h.formBlock);
    // The words under the names of the variant the blocks are read as, which the variant byte
    // may not name (Findings::overruled).
    const bool newVariant = f.newVariant;
    j["lastBlock"] = orNull(newVariant && f.file.size() >= 4, h.lastBlock);
    j["firstRecordBlock"] = orNull(!newVariant && f.file.size() >= 4, h.firstRecordBlock);
    j["recordCount"] = orNull(f.file.size() >= FC_HEADER_RECORD_COUNT + 2, h.recordCount);
    j["fieldCount"] = orNull(newVariant && f.file.size() >= FC_HEADER_FIELD_COUNT + 2,
                             static_cast<uint16_t>(fileWord(f.file, FC_HEADER_FIELD_COUNT)));
    j["specBlock"] =
        orNull(newVariant && f.file.size() >= FC_HEADER_SPEC_BLOCK + 2, fileWord(f.file, FC_HEADER_SPEC_BLOCK));
}

// The first and last byte of a block, as a report gives them ("bytes": [2176, 2303]).
void putBlockBytes(nlohmann::json &slot, long block, long size) {
    slot = nlohmann::json::array();
    slot.push_back(block * FC_BLOCK_SIZE);
    slot.push_back(std::min<long>((block + 1) * FC_BLOCK_SIZE, size) - 1);
}

void putOverruled(nlohmann::json &list, const Findings &f) {
    list = nlohmann::json::array();
    for (const Overruled &o : f.overruled) {
        list.push_back(nlohmann::json::object());
        nlohmann::json &entry = list.back();
        entry["word"] = o.word;
        if (std::string(o.word) == "variant") {
            entry["header"] = variantWord(o.claimed == FC_VARIANT_NEW);
            entry["byte"] = o.claimed;
            entry["used"] = variantWord(o.used != 0);
        } else {
            entry["header"] = o.claimed;
            entry["used"] = o.used;
        }
        entry["rule"] = o.rule;
        entry["why"] = o.why;
    }
}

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

void putBlockMap(nlohmann::json &map, const Findings &f, const std::vector<int> &rowOf) {
    map = nlohmann::json::array();
    std::vector<bool> problem(static_cast<std::size_t>(f.blocks), false);
    for (const Damage &d : f.damaged)
        if (d.block >= 0 && d.block < f.blocks) problem[static_cast<std::size_t>(d.block)] = true;
    // The damaged list is in block order, as the map is: one pass over both finds each damaged
    // block's first problem.
    std::size_t nextDamage = 0;
    long b = 0;
    auto useOf = [&](long block) {
        const Use u = f.use[static_cast<std::size_t>(block)];
        return u == Use::Free && problem[static_cast<std::size_t>(block)] ? Use::Damaged : u;
    };
    while (b < f.blocks) {
        const Use u = useOf(b);
        const int rec = f.record[static_cast<std::size_t>(b)];
        long e = b + 1;
        // A damaged block has an entry of its own, with its problem.
        if (u != Use::Damaged)
            while (e < f.blocks && useOf(e) == u && f.record[static_cast<std::size_t>(e)] == rec) ++e;
        map.push_back(nlohmann::json::object());
        nlohmann::json &entry = map.back();
        entry["first"] = b;
        entry["last"] = e - 1;
        entry["kind"] = useName(u);
        if (u == Use::Record && rec >= 0) {
            if (rowOf[static_cast<std::size_t>(rec)] >= 0) entry["row"] = rowOf[static_cast<std::size_t>(rec)];
            entry["status"] = statusName(f.records[static_cast<std::size_t>(rec)].status);
        }
        if (u == Use::Damaged) {
            while (nextDamage < f.damaged.size() && f.damaged[nextDamage].block < b) ++nextDamage;
            if (nextDamage < f.damaged.size() && f.damaged[nextDamage].block == b)
                entry["problem"] = f.damaged[nextDamage].problem;
        }
        b = e;
    }
}

// "field count (5000; 4 used)", "variant byte (read as the new variant)"
std::string overruledWords(const Overruled &o) {
    const std::string word = o.word;
    if (word == "variant") return std::string("variant byte (read as the ") + variantWord(o.used != 0) + " variant)";
    static const struct {
        const char *word, *words;
    } kWords[] = {{"fieldCount", "field count"}, {"recordCount", "record count"},
                  {"formBlock", "form block"},   {"specBlock", "column-spec block"},
                  {"lastBlock", "last block"},   {"firstRecordBlock", "first record's block"}};
    std::string words = word;
    for (const auto &w : kWords)
        if (word == w.word) words = w.words;
    return words + " (" + std::to_string(o.claimed) + "; " + std::to_string(o.used) + " used)";
}

// 4211 as "4,211".
std::string thousands(long n) {
    std::string digits = std::to_string(n), s;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
        s += digits[i];
    }
    return s;
}

std::string shiftWords(const Shift &s) {
    return "at byte " + std::to_string(s.at) + ", " + plural(s.bytes, "byte") + (s.inserted ? " inserted" : " removed");
}

// What the frame shows of where the database lies, for the summary: "; the database starts at
// byte 5; at byte 2176, 3 bytes inserted".
std::string frameWords(const Frame &frame) {
    std::string s;
    if (frame.start != 0) s += "; the database starts at byte " + std::to_string(frame.start);
    if (frame.crInserted)
        s += "; the file went through a text-mode transfer: " + thousands(frame.crInserted) +
             (frame.crInserted == 1 ? " byte" : " bytes") + " inserted; undone";
    if (frame.crRemoved)
        s += "; the file went through a text-mode transfer: " + thousands(frame.crRemoved) +
             (frame.crRemoved == 1 ? " byte" : " bytes") + " taken out; undone";
    constexpr std::size_t kShiftsNamed = 3; // the rest are in the report
    for (std::size_t i = 0; i < frame.shifts.size() && i < kShiftsNamed; ++i) s += "; " + shiftWords(frame.shifts[i]);
    if (frame.shifts.size() > kShiftsNamed)
        s += "; " + plural(static_cast<long>(frame.shifts.size() - kShiftsNamed), "more shift") + " in the report";
    if (!frame.others.empty()) {
        const long n = static_cast<long>(frame.others.size());
        s += "; " + plural(n, "more database") + " in the file, at byte " + std::to_string(frame.others.front()) +
             (n > 1 ? " and on" : "") + " (fcdb recover --at " + std::to_string(frame.others.front()) + ")";
    }
    return s;
}

std::string summaryOf(const Findings &f, const RecoveryResult &r, int partialLeftOut) {
    int counts[3] = {0, 0, 0};
    for (const Object &o : f.records) ++counts[static_cast<int>(o.status)];
    const long total = static_cast<long>(f.records.size()) + f.lost;
    std::string s;
    if (!r.image)
        s = "nothing could be recovered";
    else if (total == 0 && r.standIn)
        s = "the file holds no records; its " + plural(f.fields, "field") + " are recovered";
    else
        s = "recovered " + std::to_string(r.rows) + " of " + plural(total, "record");
    if (counts[static_cast<int>(Status::Found)])
        s += " (" + std::to_string(counts[static_cast<int>(Status::Found)]) +
             " found, not vouched for by the record chain)";
    s += frameWords(*f.frame);
    if (f.variantGuessed)
        s += std::string("; the header is destroyed: read as the ") + (f.newVariant ? "new" : "old") + " variant";
    if (!f.damaged.empty()) {
        const Damage &d = f.damaged.front();
        s += "; " + blockPlace(d.block) + " is damaged: " + d.problem;
        if (f.damaged.size() > 1)
            s += "; " + plural(static_cast<long>(f.damaged.size()) - 1, "more damaged block") + " in the report";
    } else if (f.lost > 0) {
        s += "; " + plural(f.lost, "record") + (f.lost == 1 ? " is" : " are") + " lost";
    }
    if (!f.overruled.empty()) {
        s += "; the blocks overrule the header's ";
        for (std::size_t i = 0; i < f.overruled.size(); ++i) {
            const Overruled &o = f.overruled[i];
            if (i > 0) s += i + 1 == f.overruled.size() ? " and " : ", ";
            s += overruledWords(o);
        }
    }
    if (const std::string end = describeFileEnd(f.end); !end.empty()) s += "; " + end;
    if (partialLeftOut)
        s += "; " + plural(partialLeftOut, "partial record") + " left out (--partial writes " +
             (partialLeftOut == 1 ? "it" : "them") + ")";
    if (r.image && !f.form)
        s += "; the form is lost: the fields are named Field 1 to Field " + std::to_string(f.fields);
    return s;
}

} // namespace

std::vector<unsigned char> RecoveryResult::imageFile() const {
    if (!image) return {};
    if (!standIn) return {image->bytes().begin(), image->bytes().end()};
    return emptyImage;
}

std::string noRecordsWarning(int recordsFound, std::string_view way) {
    std::string s = "the file holds no records (its header counts 0): only its fields are given";
    if (recordsFound > 0)
        s += "; yet its blocks hold " + plural(recordsFound, "record") + ", which " + std::string(way) + " gets out";
    return s;
}

bool RecoveryResult::recoveredAnything() const { return image && (rows > 0 || standIn); }

// A warning names this many damaged blocks at most; the report has them all.
constexpr std::size_t kBlocksNamed = 8;

std::string RecoveryResult::lossWarning() const {
    if (lost == 0 && partialLeftOut == 0) return {};
    std::string s;
    if (lost > 0) s = plural(lost, "record") + (lost == 1 ? " is" : " are") + " lost";
    if (partialLeftOut > 0)
        s += (s.empty() ? "" : "; ") + plural(partialLeftOut, "record") + (partialLeftOut == 1 ? " is" : " are") +
             " only partly readable and left out";
    if (!damagedBlocks.empty()) {
        s += damagedBlocks.size() == 1 ? "; damaged: block " : "; damaged: blocks ";
        for (std::size_t i = 0; i < damagedBlocks.size() && i < kBlocksNamed; ++i)
            s += (i ? ", " : "") + std::to_string(damagedBlocks[i]);
        if (damagedBlocks.size() > kBlocksNamed)
            s += " and " + std::to_string(damagedBlocks.size() - kBlocksNamed) + " more";
    }
    return s;
}

namespace {

// The report's account of where the database lies and which others the input holds, each of
// them read as far as its fields and records.
void putFrame(nlohmann::json &j, const Findings &f, const FileBytes &input, const std::vector<long> &signatures) {
    const Frame &frame = *f.frame;
    j = nlohmann::json::object();
    j["start"] = frame.start;
    j["end"] = frame.end;
    j["header"] = frame.headerFound;
    nlohmann::json &shifts = j["shifts"];
    shifts = nlohmann::json::array();
    for (const Shift &s : frame.shifts) {
        shifts.push_back(nlohmann::json::object());
        nlohmann::json &entry = shifts.back();
        entry["at"] = s.at;
        entry[s.inserted ? "inserted" : "removed"] = s.bytes;
    }
    nlohmann::json &transfer = j["transfer"];
    if (frame.crInserted || frame.crRemoved) {
        transfer = nlohmann::json::object();
        transfer[frame.crInserted ? "crInserted" : "crRemoved"] = frame.crInserted ? frame.crInserted : frame.crRemoved;
    } else {
        transfer = nullptr;
    }
    nlohmann::json &others = j["others"];
    others = nlohmann::json::array();
    for (long at : frame.others) {
        // Described, not recovered: read once on the grid its frame gives, not renumbered.
        const Findings g = scanFramed(input, frameDatabase(input.bytes(), signatures, at, false));
        others.push_back(nlohmann::json::object());
        nlohmann::json &entry = others.back();
        entry["offset"] = at;
        entry["variant"] = g.newVariant ? "new" : "old";
        entry["fields"] = g.fields;
        entry["records"] = g.records.size();
    }
}

} // namespace

RecoveryResult recoverDatabase(const FileBytes &input, const RecoverOptions &options) {
    const std::vector<long> signatures = databaseStarts(input.bytes());
    const Findings f = scanAt(input, signatures, options.at);
    RecoveryResult r;

    ImageRecords list;
    std::vector<int> rowOf(f.records.size(), -1);
    int partialLeftOut = 0;
    for (std::size_t i = 0; i < f.records.size(); ++i) {
        if (f.records[i].status == Status::Partial && !options.partial) {
            ++partialLeftOut;
            continue;
        }
        rowOf[i] = static_cast<int>(list.records.size());
        list.records.push_back(&f.records[i]);
    }
    if (options.fieldsOnly) {
        r.recordsLeftOut = static_cast<int>(f.records.size());
        list.records.clear();
        std::fill(rowOf.begin(), rowOf.end(), -1);
        partialLeftOut = 0;
    }
    // A database whose form is whole and whose header counts no records is an empty database:
    // the image gives its fields through a stand-in record that is never delivered.
    const bool empty = f.form && f.records.empty() && f.lost == 0;
    list.standIn = list.records.empty() && (empty || f.form.has_value());
    std::vector<std::string> notes = f.notes;
    if (input.streamCut()) notes.push_back(problem(input.cutWarning()));
    if (!list.records.empty() || list.standIn) {
        Image img = layOutImage(f, list);
        if (img.made()) {
            if (img.fitted < list.records.size()) {
                notes.push_back("the last " + plural(static_cast<long>(list.records.size() - img.fitted), "record") +
                                " do not fit a repaired file's 32768 blocks and are left out");
                for (int &row : rowOf)
                    if (row >= static_cast<int>(img.fitted)) row = -1;
            }
            r.rows = static_cast<int>(img.fitted);
            r.standIn = list.standIn;
            if (r.standIn) r.emptyImage = layOutEmpty(f);
            // The input itself only when the scans read all of it: padding left out after the
            // last block makes the image the input less that padding.
            if (img.sameAsInput && f.frame->whole(input.bytes()) && f.file.size() == input.size())
                r.image = input.shared_from_this();
            else if (img.sameAsInput)
                r.image = FileBytes::fromBytes({f.file.begin(), f.file.end()}, input.name(), input.identity());
            else
                r.image = FileBytes::fromBytes(std::move(img.bytes), input.name(), input.identity());
        }
    }

    r.lost = f.lost;
    r.partialLeftOut = partialLeftOut;
    for (const Damage &d : f.damaged)
        if (r.damagedBlocks.empty() || r.damagedBlocks.back() != d.block) r.damagedBlocks.push_back(d.block);
    r.summary = summaryOf(f, r, partialLeftOut);
    for (const Object &o : f.records)
        ++(o.status == Status::Intact  ? r.counts.intact
           : o.status == Status::Found ? r.counts.found
                                       : r.counts.partial);
    r.counts.lost = f.lost;
    if (!options.report) return r;
    // Made an object first: a null value given its first key by operator[] is left an object
    // without its map when that allocation fails, and its destructor then crashes.
    r.report = nlohmann::json::object();
    nlohmann::json &j = r.report;
    j["schema"] = "fcdb-recovery-report/1";
    j["file"] = input.name();
    j["puid"] = FC_PUID;
    j["size"] = input.size();
    j["variant"] = f.newVariant ? "new" : "old";
    j["variantGuessed"] = f.variantGuessed;
    putHeaderClaims(j["header"], f);
    putFrame(j["frame"], f, input, signatures);
    nlohmann::json &blocks = j["blocks"];
    blocks = nlohmann::json::object();
    // The database's blocks as they lie on its grid: the file's, unless the frame says otherwise.
    const auto database = f.frame->view(input.bytes());
    blocks["total"] = fileBlocks(database);
    blocks["read"] = static_cast<long>(database.size() / FC_BLOCK_SIZE);
    putBlockMap(j["map"], f, rowOf);
    if (f.end.kind == FileEnd::Kind::Padded && f.end.leftOut) {
        // The padding's blocks, which the scans did not read, close the map.
        j["map"].push_back(nlohmann::json::object());
        nlohmann::json &entry = j["map"].back();
        entry["first"] = f.blocks;
        entry["last"] = fileBlocks(database) - 1;
        entry["kind"] = "padding";
    }
    putOverruled(j["overruled"], f);
    putFileEnd(j["end"], f.end);
    nlohmann::json &damaged = j["damaged"];
    damaged = nlohmann::json::array();
    for (const Damage &d : f.damaged) {
        damaged.push_back(nlohmann::json::object());
        nlohmann::json &entry = damaged.back();
        entry["block"] = d.block;
        putBlockBytes(entry["bytes"], d.block, static_cast<long>(input.size()));
        entry["problem"] = d.problem;
        entry["rule"] = d.rule ? nlohmann::json(d.rule) : nlohmann::json(nullptr);
    }
    nlohmann::json &records = j["records"];
    records = nlohmann::json::object();
    records["intact"] = r.counts.intact;
    records["found"] = r.counts.found;
    records["partial"] = r.counts.partial;
    records["lost"] = r.counts.lost;
    j["names"] = f.namesFromForm ? "form" : "numbered";
    j["fieldCount"] = f.fields;
    j["fields"] = nlohmann::json::array(); // filled when the image is opened (open/open.h)
    nlohmann::json &rows = j["rows"];
    rows = nlohmann::json::array();
    for (std::size_t i = 0; i < f.records.size(); ++i) {
        if (rowOf[i] < 0) continue;
        rows.push_back(nlohmann::json::object());
        nlohmann::json &row = rows.back();
        row["status"] = statusName(f.records[i].status);
        row["block"] = f.records[i].blocks.front();
        if (f.records[i].status == Status::Partial) {
            nlohmann::json &missing = row["missing"];
            missing = nlohmann::json::array();
            for (int m = f.records[i].firstMissing; m >= 0 && m < f.fields; ++m) missing.push_back(m + 1);
        }
    }
    nlohmann::json &noted = j["notes"];
    noted = nlohmann::json::array();
    for (const std::string &n : notes) noted.push_back(n);
    return r;
}

nlohmann::json firstDamage(const FileBytes &input) {
    const Findings f = scan(input);
    if (f.damaged.empty()) return nullptr;
    const Damage &d = f.damaged.front();
    nlohmann::json j = nlohmann::json::object();
    try {
        j["block"] = d.block;
        putBlockBytes(j["bytes"], d.block, static_cast<long>(input.size()));
        j["problem"] = d.problem;
    } catch (...) {
        // Half filled, its destructor would allocate.
        releaseJson(j);
        throw;
    }
    return j;
}

std::vector<Problem> damageFound(const FileBytes &input) {
    const Findings f = scan(input);
    std::vector<Problem> found;
    const long last = static_cast<long>(input.size()) - 1;
    for (const Damage &d : f.damaged) {
        Problem p = blockProblem(ProblemKind::BlockDamaged, d.block);
        p.path = input.name();
        p.lastByte = std::min(p.lastByte, last);
        p.text = blockPlace(d.block) + ": " + d.problem;
        found.push_back(std::move(p));
    }
    for (const std::string &n : f.notes)
        found.push_back({.kind = ProblemKind::RecoveryNote, .path = input.name(), .text = n});
    return found;
}

std::string describeDamage(const FileBytes &input) {
    const Findings f = scan(input);
    if (f.damaged.empty()) return {};
    const Damage &d = f.damaged.front();
    std::string s = blockPlace(d.block) + ": " + d.problem;
    if (f.damaged.size() > 1)
        s += " (and " + plural(static_cast<long>(f.damaged.size()) - 1, "more damaged block") + ")";
    return s;
}

std::string recoveryHint(const FileBytes &input, std::string_view way) {
    if (!hasSignature(input.bytes())) return {};
    std::string hint;
    const std::string where = describeDamage(input);
    if (!where.empty()) hint += "; " + where;
    // The file's name begins the message already (and a front end may put its own in its place).
    return hint + "; " + std::string(way) + " gets out what is intact";
}

} // namespace fcdb
