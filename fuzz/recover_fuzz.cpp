// recover_fuzz.cpp: fuzz target for recovery. The input is a (damaged) database file; fcdb-core
// recovers it, and what comes out must hold together whatever the input: the repaired image, when
// there is one, is no larger than block numbers allow, the filter opens it and delivers exactly
// the rows the report lists (its --partial image likewise), the report's map covers every block
// once and in order, and the report grows with the file's blocks, not with its content.
// Recovering the repaired image again gives every row back as intact.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "input/input.h"
#include "host/plugin.h"
#include "host/session.h"
#include "fcformat.h"
#include "recover/recover.h"
#include "recover/report_json.h"
#include "open/open.h"

namespace {

[[noreturn]] void Violation(const std::string &what) {
    fprintf(stderr, "recover fuzz: %s\n", what.c_str());
    abort();
}

void Require(bool ok, const std::string &what) {
    if (!ok) Violation(what);
}

std::shared_ptr<const fcdb::FilterLibrary> Library() {
    static std::shared_ptr<const fcdb::FilterLibrary> lib = fcdb::FilterLibrary::load(FUZZ_FILTER_PATH);
    return lib;
}

// The rows a session over the image delivers, read as a front end reads them.
int Delivered(const fcdb::RecoveryResult &r) {
    fcdb::FilterSession s(Library(), r.image);
    try {
        fcdb::openSession(s);
    } catch (const fcdb::FileError &e) {
        Violation(std::string("the filter refuses the repaired image: ") + e.what());
    }
    s.limitRecords(r.rows);
    fcdb::RawRecord record;
    int rows = 0;
    while (s.next(record)) {
        Require(record.size() == s.fields().size(), "a row of the image does not have one value per field");
        ++rows;
    }
    return rows;
}

void Check(const fcdb::FileBytes &input, const fcdb::RecoveryResult &r) {
    const long blocks = static_cast<long>((input.size() + FC_BLOCK_SIZE - 1) / FC_BLOCK_SIZE);
    const fcdb::RecoveryReport printed = fcdb::recoveryReport(r);
    const auto &report = printed.json;
    Require(report["rows"].size() == static_cast<std::size_t>(r.rows), "report rows and result rows differ");
    long next = 0;
    for (const auto &entry : report["map"]) {
        Require(entry["first"].get<long>() == next, "the map skips or repeats a block");
        Require(entry["last"].get<long>() >= next, "a map entry ends before it starts");
        next = entry["last"].get<long>() + 1;
    }
    // The map covers the database's blocks as they lie on its grid: the file's, unless the
    // database starts further on, ends before another, or was realigned.
    const long total = report["blocks"]["total"].get<long>();
    Require(next == total, "the map does not cover the database's blocks");
    const auto &frame = report["frame"];
    if (frame["start"] == 0 && frame["shifts"].empty() && frame["transfer"].is_null() &&
        frame["end"] == static_cast<long>(input.size()))
        Require(total == blocks, "the map does not cover the file's blocks");
    Require(total <= 2 * blocks + 1, "the realigned database outgrows the file");
    // A partial row lists its missing fields: those, like the output's values, grow with the
    // field count the header claims as well.
    const std::size_t fields = report["fieldCount"].get<std::size_t>();
    Require(report.dump().size() <=
                4096 + 512 * static_cast<std::size_t>(blocks) + 8 * fields * (report["rows"].size() + 1),
            "the report outgrows the file");
    if (!r.image) {
        Require(r.rows == 0, "rows without an image");
        return;
    }
    Require(r.image->size() <= static_cast<std::size_t>(FC_MAX_BLOCKS) * FC_BLOCK_SIZE,
            "the image outgrows block numbers");
    Require(r.image->size() % FC_BLOCK_SIZE == 0, "the image is not whole blocks");
    Require(r.rows <= total, "more rows than blocks");
    Require(Delivered(r) == r.rows, "the image delivers other rows than the report lists");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto input = fcdb::FileBytes::fromBytes({data, data + size}, "fuzz.fcdb");
    const fcdb::RecoveryResult r = fcdb::recoverDatabase(*input, {});
    Check(*input, r);
    fcdb::RecoverOptions partial;
    partial.partial = true;
    const fcdb::RecoveryResult p = fcdb::recoverDatabase(*input, partial);
    Check(*input, p);
    Require(p.rows >= r.rows, "--partial gives fewer rows");
    if (r.image && !r.standIn) {
        // The repaired image is an undamaged database: recovered again, every row is intact.
        const fcdb::RecoveryResult again = fcdb::recoverDatabase(*r.image, {});
        Require(again.rows == r.rows, "the repaired image recovers to another number of rows");
        for (const auto &row : again.details->rows)
            Require(row.status == fcdb::recovery::Status::Intact, "a row of the repaired image is not intact");
        Require(again.damaged.empty(), "the repaired image shows damage");
    }
    return 0;
}
