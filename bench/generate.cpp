// generate.cpp: fcbench-gen writes benchmark databases to disk for bench/compare.
//   fcbench-gen DIR             the four largest databases: many-new, many-old, wide-new,
//                               wide-old (.fcdb), and the many shape's accented-new and
//                               accented-old, whose vowels are umlauts
//   fcbench-gen --batch N DIR   N smaller databases (about 1 MiB each, shapes and variants
//                               taken in turn), named batch-0001.fcdb onwards
//   fcbench-gen --one N DIR     N databases of one record each (both variants in turn), named
//                               one-00001.fcdb onwards
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "databases.h"

namespace {

constexpr int kBatchBlocks = 8192;

constexpr const char *kUsage =
    "usage: fcbench-gen DIR\n"
    "       fcbench-gen --batch N DIR\n"
    "       fcbench-gen --one N DIR\n"
    "Writes benchmark databases into DIR (created when missing): the four largest (many-new, many-old,\n"
    "wide-new, wide-old .fcdb) and the accented ones (accented-new, accented-old), or with --batch N (1 to 100000) N "
    "databases of about 1 MiB each,\n"
    "batch-0001.fcdb onwards, or with --one N N databases of one record each, one-00001.fcdb onwards.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

bool Save(const std::filesystem::path &path, const fcw::Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "fcbench-gen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    int batch = 0;
    bool one = false;
    const char *dir = nullptr;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        // Asked for, the usage is the output: a failed write of it is a failure.
        if (std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
        std::fprintf(stderr, "fcbench-gen: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    if (argc == 2 && argv[1][0] != '-') {
        dir = argv[1];
    } else if (argc == 4 && (std::strcmp(argv[1], "--batch") == 0 || std::strcmp(argv[1], "--one") == 0)) {
        one = std::strcmp(argv[1], "--one") == 0;
        char *end = nullptr;
        long n = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || n < 1 || n > 100000) return Usage();
        batch = static_cast<int>(n);
        dir = argv[3];
    } else {
        return Usage();
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "fcbench-gen: cannot create %s: %s\n", dir, ec.message().c_str());
        return 1;
    }

    if (batch == 0) {
        for (const fcbench::BenchDatabase &db : fcbench::MaximalDatabases())
            if (!Save(std::filesystem::path(dir) / (db.name + ".fcdb"), db.bytes)) return 1;
        for (const bool newVariant : {true, false}) {
            const fcbench::BenchDatabase db = fcbench::AccentedDatabase(newVariant);
            if (!Save(std::filesystem::path(dir) / (db.name + ".fcdb"), db.bytes)) return 1;
        }
        return 0;
    }
    if (one) {
        const fcbench::BenchDatabase kinds[2] = {fcbench::OneRecordDatabase(true), fcbench::OneRecordDatabase(false)};
        for (int i = 0; i < batch; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "one-%05d.fcdb", i + 1);
            if (!Save(std::filesystem::path(dir) / name, kinds[i % 2].bytes)) return 1;
        }
        return 0;
    }
    // Four distinct files, written over and over: building is the slow part, not writing.
    fcbench::BenchDatabase kinds[4];
    int k = 0;
    for (fcbench::Shape shape : {fcbench::Shape::Many, fcbench::Shape::Wide})
        for (bool newVariant : {true, false}) kinds[k++] = fcbench::SizedDatabase(shape, newVariant, kBatchBlocks);
    for (int i = 0; i < batch; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "batch-%04d.fcdb", i + 1);
        if (!Save(std::filesystem::path(dir) / name, kinds[i % 4].bytes)) return 1;
    }
    return 0;
}
