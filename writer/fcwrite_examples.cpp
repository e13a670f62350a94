// fcwrite-examples: writes the bundled example databases (the contact list in both file
// variants) into a folder, normally examples/data.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "generators.h"

namespace {

// Writes through a temporary file and renames it, so a failure never leaves a partial file.
bool WriteFile(const std::filesystem::path &path, const fcw::Bytes &bytes) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "fcwrite-examples: cannot write %s: %s\n", tmp.string().c_str(), std::strerror(errno));
            std::error_code ignored;
            std::filesystem::remove(tmp, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::fprintf(stderr, "fcwrite-examples: cannot rename %s to %s: %s\n", tmp.string().c_str(),
                     path.string().c_str(), ec.message().c_str());
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace

constexpr const char *kUsage =
    "usage: fcwrite-examples OUTPUT-DIR\n"
    "Writes the bundled example databases, contacts-new.fcdb and contacts-old.fcdb (the same contact\n"
    "list in the two file variants), into OUTPUT-DIR, normally examples/data.\n";

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        // Asked for, the usage is the output: a failed write of it is a failure.
        if (std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
        std::fprintf(stderr, "fcwrite-examples: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "fcwrite-examples: %s is not a directory\n", dir.string().c_str());
        return 1;
    }
    bool ok = WriteFile(dir / "contacts-new.fcdb", fcw::Write(fcw::ContactList(true)).bytes) &&
              WriteFile(dir / "contacts-old.fcdb", fcw::Write(fcw::ContactList(false)).bytes);
    return ok ? 0 : 1;
}
