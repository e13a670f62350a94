// make_fault_files.cpp: the databases the fault sweeps read: the contact list in both variants
// (small: every call an export makes is a few dozen) and a database whose CSV is over a megabyte,
// so that an output is written out in more than one piece, and the new-variant contact list with
// one record's block zeroed, which the reading commands refuse and report the damage of, and
// without its records, which they read through a repaired image of its fields.
// Usage: make_fault_files DIR.
#include "fcwriter.h"
#include "generators.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr std::ptrdiff_t kBlock = 128; // the file's block size

void put(const std::filesystem::path &path, const fcw::Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::fprintf(stderr, "make_fault_files: cannot write %s\n", path.c_str());
}

void put(const std::filesystem::path &path, const fcw::Database &db) { put(path, fcw::Write(db).bytes); }

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fault_files DIR\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    put(dir / "contacts-new.fcdb", fcw::ContactList(true));
    put(dir / "contacts-old.fcdb", fcw::ContactList(false));
    put(dir / "many.fcdb", fcw::ManyRecords(true, 30000, 4));
    fcw::Written damaged = fcw::Write(fcw::ContactList(true));
    const auto block = static_cast<std::ptrdiff_t>(damaged.recordBlocks[4][0]) * kBlock;
    std::fill(damaged.bytes.begin() + block, damaged.bytes.begin() + block + kBlock, 0);
    put(dir / "damaged.fcdb", damaged.bytes);
    fcw::Database empty = fcw::ContactList(true);
    empty.records.clear();
    put(dir / "empty.fcdb", empty);
    return 0;
}
