// recover.cpp: recovery from start to end: the header's claims, the variant (guessed from the
// blocks when the header is destroyed), the scan of the variant's objects, the image laid out
// from them, and the result: plain values, which summary.cpp words and report_json.cpp prints.
#include "recover/recover.h"

#include "recover/file_end.h"
#include "recover/findings.h"
#include "recover/header_evidence.h"
#include "recover/image.h"
#include "recover/old_scan_rules.h"
#include "recover/report_json.h"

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
    if (frame->bounded) f.notes.push_back({.kind = NoteKind::GridSearchBounded});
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
        f.notes.push_back({.kind = NoteKind::VariantGuessed, .count = f.newVariant ? 1 : 0});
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
    other.overrule({.word = "variant",
                    .claimed = byte,
                    .used = other.newVariant ? 1 : 0,
                    .rule = kRuleVariantByYield,
                    .kind = OverruleKind::VariantByYield,
                    .count = yieldOf(other).whole,
                    .expected = named.whole});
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
// The bytes all renumbering scans of one input may read together: every choice above for a
// database of up to 1 MiB, fewer for a larger one (a 16 MiB window gets 4 scans), so that the
// work stays a small multiple of one scan whatever the input's size.
constexpr std::size_t kRenumberScanBytes = std::size_t{64} << 20;

// Tries each of the frames `make` gives for 1 .. n (and, with both, -n .. -1), keeping the first
// that makes the most records read whole.
template <typename Make>
void keepBest(const FileBytes &input, Findings &f, long n, bool both, std::size_t &budget, Make make) {
    long best = wholeRecords(f);
    // Each choice is tried from the frame the choices before it settled, held rather than copied:
    // a realigned frame holds a copy of the whole database.
    const std::shared_ptr<const Frame> base = f.frame;
    for (long k = both ? -n : 1; k <= n; ++k) {
        if (k == 0) continue;
        if (budget < input.bytes().size()) return;
        budget -= input.bytes().size();
        std::optional<Frame> other = make(*base, k);
        if (!other) continue;
        Findings g = scanFramed(input, std::move(*other));
        if (g.newVariant || wholeRecords(g) <= best) continue;
        best = wholeRecords(g);
        f = std::move(g);
    }
}

Findings renumberShifts(const FileBytes &input, Findings f) {
    if (f.newVariant) return f;
    std::size_t budget = kRenumberScanBytes;
    for (std::size_t shift = 0; shift < std::min(f.frame->shifts.size(), kRenumberedShifts); ++shift) {
        keepBest(input, f, kRenumbering, true, budget,
                 [&](const Frame &base, long blocks) { return renumbered(input.bytes(), base, shift, blocks); });
        keepBest(input, f, kStepBack, false, budget,
                 [&](const Frame &base, long back) { return renumbered(input.bytes(), base, shift, 0, back); });
    }
    return f;
}

// Old variant without a header: the grid the blocks show gives where the database's blocks lie
// modulo a block only, and its links name blocks by number, so that bytes in front of it (a
// wrapper of 128 bytes or more) would number every block too low. The database is read as
// starting at each of the next kHeaderlessStartBlocks blocks of the grid too, and the start
// under which the most records read whole is kept (a scan for each: a fixed multiple of one).
// A new-variant file's runs read alike from any start; a start the caller names is kept.
constexpr long kHeaderlessStartBlocks = 8;

Findings startHeaderless(const FileBytes &input, const std::vector<long> &signatures, Findings f, bool listOthers) {
    if (f.newVariant || f.frame->headerFound) return f;
    long best = wholeRecords(f);
    const long first = f.frame->start, end = f.frame->end;
    for (long k = 1; k <= kHeaderlessStartBlocks; ++k) {
        const long at = first + k * FC_BLOCK_SIZE;
        if (at + FC_BLOCK_SIZE > end) break;
        Findings g = scanFramed(input, frameDatabase(input.bytes(), signatures, at, listOthers));
        if (g.newVariant || wholeRecords(g) <= best) continue;
        best = wholeRecords(g);
        f = std::move(g);
    }
    return f;
}

// Old variant, a frame showing no shift: a whole block put in or taken out before the form, as
// the form's block shows it (formBlockOff), found where the change's numbering makes the most
// records read whole (kWholeBlockTries blocks a round, each round closer around the best, at most
// kMostWholeBlockScans in all). Kept only where that is more than the frame as it is gives.
Findings findWholeBlockShift(const FileBytes &input, Findings f) {
    const long form = f.header.formBlock;
    if (f.newVariant || !f.header.hasSignature || !f.frame->shifts.empty() || f.frame->realigned || form < 2 ||
        form + 1 >= f.wholeBlocks)
        return f;
    const int off =
        formBlockOff(chainReadsAsForm(f, form), chainReadsAsForm(f, form + 1), chainReadsAsForm(f, form - 1));
    if (off == 0) return f;
    const Frame base = *f.frame;
    // Records that read whole, and again those the header's chain reaches: a record of one block
    // reads whole under any numbering, but the chain reaches it only where the link naming it
    // names it by the right number.
    auto measure = [](const Findings &g) {
        return wholeRecords(g) + std::count_if(g.records.begin(), g.records.end(),
                                               [](const Object &o) { return o.status == Status::Intact; });
    };
    auto best = measure(f);
    long lo = 1, hi = form - 1;
    long step = std::max(1L, (hi - lo + kWholeBlockTries) / kWholeBlockTries);
    long scans = 0;
    // Each try is a whole scan: a large window gets fewer (16 of a 16 MiB one).
    const long most = std::min<long>(
        kMostWholeBlockScans, static_cast<long>(kWholeBlockScanBytes / std::max<std::size_t>(input.bytes().size(), 1)));
    for (;;) {
        long centre = -1;
        for (long x = lo; x <= hi && scans < most; x += step, ++scans) {
            std::optional<Frame> g = wholeBlockShifted(input.bytes(), base, x, off > 0);
            if (!g) continue;
            Findings h = scanFramed(input, std::move(*g));
            if (h.newVariant || measure(h) <= best) continue;
            best = measure(h);
            centre = x;
            f = std::move(h);
        }
        if (step == 1 || centre < 0 || scans >= most) break;
        lo = std::max(1L, centre - step + 1);
        hi = std::min(form - 1, centre + step - 1);
        step = std::max(1L, (step + kWholeBlockTries - 1) / kWholeBlockTries);
    }
    return f;
}

// The findings of the database whose header starts at input byte `at` (-1: the first one), read
// on its own grid; `signatures` is databaseStarts of the input.
Findings scanAt(const FileBytes &input, const std::vector<long> &signatures, long at, bool listOthers = true) {
    Findings f = scanFramed(input, frameDatabase(input.bytes(), signatures, at, listOthers));
    if (at < 0) f = startHeaderless(input, signatures, std::move(f), listOthers);
    if (f.frame->shifts.empty()) f = findWholeBlockShift(input, std::move(f));
    if (f.frame->shifts.empty()) return f;
    return renumberShifts(input, std::move(f));
}

Findings scan(const FileBytes &input, long at = -1) { return scanAt(input, databaseStarts(input.bytes()), at); }

// The header's words under the names of the variant the blocks are read as, which the variant
// byte may not name (Findings::overruled).
HeaderClaims headerClaims(const Findings &f) {
    const HeaderFacts &h = f.header;
    const std::size_t size = f.file.size();
    auto when = [](bool present, long value) { return present ? std::optional<long>(value) : std::nullopt; };
    const bool newVariant = f.newVariant;
    HeaderClaims c;
    c.signature = h.hasSignature;
    c.formBlock = when(size >= 2, h.formBlock);
    c.lastBlock = when(newVariant && size >= 4, h.lastBlock);
    c.firstRecordBlock = when(!newVariant && size >= 4, h.firstRecordBlock);
    c.recordCount = when(size >= FC_HEADER_RECORD_COUNT + 2, h.recordCount);
    c.fieldCount = when(newVariant && size >= FC_HEADER_FIELD_COUNT + 2,
                        static_cast<uint16_t>(fileWord(f.file, FC_HEADER_FIELD_COUNT)));
    c.specBlock = when(newVariant && size >= FC_HEADER_SPEC_BLOCK + 2, fileWord(f.file, FC_HEADER_SPEC_BLOCK));
    return c;
}

// The blocks in order, each run of one use (and one record) an entry; a damaged block has one
// of its own, with its first problem.
std::vector<BlockSpan> blockMap(const Findings &f, const std::vector<int> &rowOf) {
    std::vector<BlockSpan> map;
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
        if (u != Use::Damaged)
            while (e < f.blocks && useOf(e) == u && f.record[static_cast<std::size_t>(e)] == rec) ++e;
        BlockSpan &entry = map.emplace_back();
        entry.first = b;
        entry.last = e - 1;
        entry.use = u;
        if (u == Use::Record && rec >= 0) {
            entry.row = rowOf[static_cast<std::size_t>(rec)];
            entry.status = f.records[static_cast<std::size_t>(rec)].status;
        }
        if (u == Use::Damaged) {
            while (nextDamage < f.damaged.size() && f.damaged[nextDamage].block < b) ++nextDamage;
            if (nextDamage < f.damaged.size() && f.damaged[nextDamage].block == b)
                entry.damage = static_cast<int>(nextDamage);
        }
        b = e;
    }
    return map;
}

} // namespace

std::vector<unsigned char> RecoveryResult::imageFile() const {
    if (!image) return {};
    if (!standIn) return {image->bytes().begin(), image->bytes().end()};
    return emptyImage;
}

bool RecoveryResult::recoveredAnything() const { return image && (rows > 0 || standIn); }

namespace {

// The other databases the input holds, each read as far as its fields and records: described,
// not recovered, so read once on the grid its frame gives, not renumbered.
std::vector<OtherDatabase> othersOf(const Frame &frame, const FileBytes &input, const std::vector<long> &signatures) {
    std::vector<OtherDatabase> others;
    for (long at : frame.others) {
        const Findings g = scanFramed(input, frameDatabase(input.bytes(), signatures, at, false));
        others.push_back({at, g.newVariant, g.fields, static_cast<long>(g.records.size())});
    }
    return others;
}

// The frame's facts without its realigned bytes, which the image has taken what it needs of.
Frame frameFacts(const Frame &frame) {
    Frame facts;
    facts.start = frame.start;
    facts.end = frame.end;
    facts.headerFound = frame.headerFound;
    facts.shifts = frame.shifts;
    facts.crInserted = frame.crInserted;
    facts.crRemoved = frame.crRemoved;
    facts.others = frame.others;
    facts.bounded = frame.bounded;
    return facts;
}

} // namespace

RecoveryResult recoverDatabase(const FileBytes &input, const RecoverOptions &options) {
    const std::vector<long> signatures = databaseStarts(input.bytes());
    Findings f = scanAt(input, signatures, options.at);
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
    r.notes = f.notes;
    if (input.streamCut()) r.notes.push_back({.kind = NoteKind::InputCut, .count = input.cutWarning().limit});
    if (!list.records.empty() || list.standIn) {
        Image img = layOutImage(f, list);
        if (img.made()) {
            if (img.fitted < list.records.size()) {
                r.notes.push_back(
                    {.kind = NoteKind::RecordsDoNotFit, .count = static_cast<long>(list.records.size() - img.fitted)});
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
    for (const Object &o : f.records)
        ++(o.status == Status::Intact  ? r.counts.intact
           : o.status == Status::Found ? r.counts.found
                                       : r.counts.partial);
    r.counts.lost = f.lost;
    r.newVariant = f.newVariant;
    r.variantGuessed = f.variantGuessed;
    r.fields = f.fields;
    r.namesFromForm = f.namesFromForm;
    r.formLost = !f.form;
    r.recordsShown = static_cast<long>(f.records.size()) + f.lost;
    r.frame = frameFacts(*f.frame);
    r.overruled = f.overruled;
    r.end = f.end;
    if (options.report) {
        RecoveryDetails &d = r.details.emplace();
        d.file = input.name();
        d.size = input.size();
        d.header = headerClaims(f);
        d.others = othersOf(*f.frame, input, signatures);
        // The database's blocks as they lie on its grid: the file's, unless the frame says otherwise.
        const auto database = f.frame->view(input.bytes());
        d.blocksTotal = fileBlocks(database);
        d.blocksRead = static_cast<long>(database.size() / FC_BLOCK_SIZE);
        d.map = blockMap(f, rowOf);
        d.leftOut = f.leftOut;
        if (f.end.kind == FileEnd::Kind::Padded && f.end.leftOut)
            // The padding's blocks, which the scans did not read, close the map.
            d.map.push_back({.first = f.blocks,
                             .last = d.blocksTotal - 1,
                             .use = Use::Padding,
                             .row = -1,
                             .status = {},
                             .damage = -1});
        for (std::size_t i = 0; i < f.records.size(); ++i)
            if (rowOf[i] >= 0)
                d.rows.push_back({f.records[i].status, f.records[i].blocks.front(),
                                  f.records[i].status == Status::Partial ? f.records[i].firstMissing : -1});
    }
    r.damaged = std::move(f.damaged);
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
        j["problem"] = damageWords(d);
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
        p.text = blockPlace(d.block) + ": " + damageWords(d);
        found.push_back(std::move(p));
    }
    for (const Note &n : f.notes)
        found.push_back({.kind = ProblemKind::RecoveryNote, .path = input.name(), .text = noteWords(n)});
    return found;
}

std::string describeDamage(const FileBytes &input) {
    const Findings f = scan(input);
    if (f.damaged.empty()) return {};
    const Damage &d = f.damaged.front();
    std::string s = blockPlace(d.block) + ": " + damageWords(d);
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
