// make_fault_files.cpp: the databases the fault sweeps export: the contact list in both variants
// (small: every call an export makes is a few dozen) and a database whose CSV is over a megabyte,
// so that an output is written out in more than one piece. Usage: make_fault_files DIR.
#include "fcwriter.h"
#include "generators.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

void put(const std::filesystem::path &path, const fcw::Database &db) {
    const fcw::Bytes bytes = fcw::Write(db).bytes;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::fprintf(stderr, "make_fault_files: cannot write %s\n", path.c_str());
}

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
    return 0;
}
