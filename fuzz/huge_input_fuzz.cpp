// huge_input_fuzz.cpp: fuzz target for inputs larger than a database can hold. The input is a
// plan of 8 bytes and a database file; the plan grows the file past 4 MiB by repeating its last
// blocks, so that a small input stands for a file of up to 20 MiB full of record runs, runs
// claiming huge counts, chains through every block or cycles:
//
//   byte 0   the file's size: (byte 0 % 6) * 32768 + byte 1 * 128 blocks beyond the database
//   byte 2   how many of the database's last blocks are repeated (1 + byte 2 % 16)
//   byte 3   bits: 0x01 each copy's link words (bytes 0 and 2 of a block) are moved on by the
//            copy's distance from the original, so that chains and runs go on through the
//            file; 0x02 the header's last block (new variant) names the last copy a block
//            number can name, or its first record (old) the first copy, and its record count
//            is 32767
//   bytes 4 to 7  unused
//
// The file is written to /dev/shm and read as fcdb reads it: no further than a database can
// hold for the filter's session (its first records), the warnings and the code page's choice,
// and recovery's window for recovery. Every one must return within the fuzzer's time-out, the
// reading must stop at its reach and say so, and recovery's report must map exactly the blocks
// of its window.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "inspect/header.h"
#include "input/input.h"
#include "host/plugin.h"
#include "host/session.h"
#include "encoding/choice.h"
#include "fcformat.h"
#include "checks/session_checks.h"
#include "open/open.h"
#include "recover/recover.h"
#include "recover/report_json.h"

namespace {

[[noreturn]] void Violation(const std::string &what) {
    fprintf(stderr, "huge input fuzz: %s\n", what.c_str());
    abort();
}

void Require(bool ok, const std::string &what) {
    if (!ok) Violation(what);
}

std::shared_ptr<const fcdb::FilterLibrary> Library() {
    static std::shared_ptr<const fcdb::FilterLibrary> lib = fcdb::FilterLibrary::load(FUZZ_FILTER_PATH);
    return lib;
}

constexpr std::size_t kPlan = 8;
constexpr long kBlock = FC_BLOCK_SIZE;
// Records read of each session: enough to walk past the first runs, few enough that a header
// claiming 32767 records over 4 MiB does not spend the fuzzer's time on records alone.
constexpr int kRecordsRead = 64;

void PutWord(std::vector<unsigned char> &f, std::size_t at, int value) {
    f[at] = static_cast<unsigned char>(value & 0xFF);
    f[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

int Word(const std::vector<unsigned char> &f, std::size_t at) { return f[at] | (f[at + 1] << 8); }

std::vector<unsigned char> Expand(const uint8_t *data, size_t size) {
    std::vector<unsigned char> f(data + kPlan, data + size);
    f.resize((f.size() + kBlock - 1) / kBlock * kBlock, 0);
    if (f.empty()) f.assign(kBlock, 0);
    const long base = static_cast<long>(f.size()) / kBlock;
    const long extra = (data[0] % 6) * 32768L + data[1] * 128L;
    const long tile = std::min<long>(1 + data[2] % 16, base);
    const bool moveLinks = data[3] & 0x01, intoCopies = data[3] & 0x02;
    f.resize(static_cast<std::size_t>(base + extra) * kBlock);
    for (long b = base; b < base + extra; ++b) {
        const long from = base - tile + (b - base) % tile;
        std::copy_n(f.begin() + from * kBlock, kBlock, f.begin() + b * kBlock);
        if (moveLinks)
            for (std::size_t at : {std::size_t{0}, std::size_t{2}}) {
                const std::size_t p = static_cast<std::size_t>(b) * kBlock + at;
                PutWord(f, p, Word(f, p) + static_cast<int>(b - from));
            }
    }
    if (intoCopies && extra > 0) {
        if (f[FC_HEADER_VARIANT] == FC_VARIANT_NEW)
            PutWord(f, FC_HEADER_LAST_BLOCK, static_cast<int>(std::min<long>(base + extra - 1, FC_LAST_BLOCK)));
        else if (base <= FC_LAST_BLOCK)
            PutWord(f, FC_HEADER_FIRST_RECORD, static_cast<int>(base));
        PutWord(f, FC_HEADER_RECORD_COUNT, 32767);
    }
    return f;
}

const char kWorkPrefix[] = "fcdb-huge-fuzz-";

std::string WorkFile(pid_t pid) { return std::string("/dev/shm/") + kWorkPrefix + std::to_string(pid) + ".fcdb"; }

// Each input's file is removed when it has been read; one whose run crashed, timed out or was
// killed stays, and is removed by the next run once its process no longer exists.
void RemoveStaleWorkFiles() {
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kWorkPrefix, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + sizeof kWorkPrefix - 1, nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove(e.path(), ec);
    }
}

void ReadAsFcdb(const std::string &path, std::size_t written) {
    const auto bytes = fcdb::FileBytes::open(path);
    Require(bytes->size() == std::min(written, fcdb::kDatabaseReach), "read past what a database can hold");
    Require(bytes->streamCut() == (written > fcdb::kDatabaseReach), "the cut is not said");
    fcdb::FilterSession s(Library(), bytes);
    try {
        fcdb::openSession(s);
        fcdb::RawRecord record;
        for (int n = 0; n < kRecordsRead && s.next(record); ++n) {}
        if (s.atEnd()) fcdb::sessionWarnings(s);
    } catch (const fcdb::FileError &) {
        // A refusal with its account (and recovery's hint) is an answer too.
    }
    fcdb::chooseEncoding(fcdb::EncodingOption(), bytes->bytes(), fcdb::readHeader(bytes->bytes()));
}

void Recover(const std::string &path, std::size_t written) {
    const auto window = fcdb::FileBytes::open(path, fcdb::kRecoveryReach);
    Require(window->size() == std::min(written, fcdb::kRecoveryReach), "recovery read past its window");
    const fcdb::RecoveryResult r = fcdb::recoverDatabase(*window, {});
    const fcdb::RecoveryReport report = fcdb::recoveryReport(r);
    long next = 0;
    for (const auto &entry : report.json["map"]) {
        Require(entry["first"].get<long>() == next, "the map skips or repeats a block");
        next = entry["last"].get<long>() + 1;
    }
    // The map covers the database's blocks as recovery found them lie in the window: the whole
    // window, unless the database starts further on, ends where another begins, or was realigned.
    const auto &frame = report.json["frame"];
    const long blocks = static_cast<long>((window->size() + kBlock - 1) / kBlock);
    Require(next == report.json["blocks"]["total"].get<long>(), "the map does not cover the database's blocks");
    if (frame["start"] == 0 && frame["shifts"].empty() && frame["transfer"].is_null() &&
        frame["end"] == static_cast<long>(window->size()))
        Require(next == blocks, "the map does not cover the window");
    Require(next <= 2 * blocks + 1, "the realigned database outgrows the window");
    if (!r.image) return;
    Require(r.image->size() <= fcdb::kDatabaseReach, "the image outgrows block numbers");
    fcdb::FilterSession s(Library(), r.image);
    try {
        fcdb::openSession(s);
    } catch (const fcdb::FileError &e) {
        Violation(std::string("the filter refuses the repaired image: ") + e.what());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kPlan) return 0;
    static const bool cleaned = (RemoveStaleWorkFiles(), true);
    (void)cleaned;
    const std::vector<unsigned char> file = Expand(data, size);
    const std::string path = WorkFile(getpid());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) Violation("cannot write " + path);
    }
    ReadAsFcdb(path, file.size());
    Recover(path, file.size());
    unlink(path.c_str());
    return 0;
}
