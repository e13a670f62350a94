// e2e_errors_test.cpp: the installed fcdb on files it must refuse, on outputs it cannot write,
// and killed half-way: a clear message naming the file, exit 1, and never an output file.
#include "generators.h"
#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace fcdbtest;

namespace {

// Copies the first n bytes, to stand for a file cut short. n must not be larger than b.size(),
// because b.begin() + n is not checked.
std::vector<uint8_t> part(const std::vector<uint8_t> &b, size_t n) { return {b.begin(), b.begin() + n}; }

} // namespace

// Each faulty file goes through export in three formats and then through info, so a fault has to
// be reported the same way whichever output was asked for.
TEST(BadInput, EachFaultHasItsOwnMessageAndLeavesNoOutput) {
    TempDir dir;
    const auto goodNew = fcw::Write(fcw::ManyRecords(true, 30, 3));
    const auto goodOld = fcw::Write(fcw::ManyRecords(false, 30, 3)).bytes;
    auto damaged = goodNew.bytes;
    // recordBlocks gives a block number and blocks are 128 bytes, so the product is a byte offset:
    // block 10 would start at byte 1280. The byte changed is the first one of that block.
    damaged[static_cast<size_t>(goodNew.recordBlocks[3][0]) * 128] = 0x7F; // a record marker lost
    // message has to begin with file, and file must not contain a colon: the checks below cut the
    // name off by its length in one place and at the first colon in the other.
    struct Case {
        std::string file;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"notes.txt",
         {'D', 'e', 'a', 'r', ' ', 'J', 'o', 'h', 'n', ',', '\n', 'h', 'e', 'l', 'l', 'o', '\n', '\n'},
         "notes.txt: not a First Choice database"},
        {"empty.fcdb", {}, "empty.fcdb: empty file"},
        {"cut-new.fcdb", part(goodNew.bytes, 2048), "cut-new.fcdb: truncated"},
        {"cut-old.fcdb", part(goodOld, 1500), "cut-old.fcdb: truncated"},
        {"damaged.fcdb", damaged, "damaged.fcdb: damaged block structure"},
    };
    for (const auto &c : cases) {
        writeBytes(dir / c.file, c.bytes);
        for (const char *format : {"csv", "sqlite", "html"}) {
            const auto out = dir / (std::string("out.") + format);
            const auto r = run({fcdbPath(), "export", (dir / c.file).string(), "-f", format, "-o", out.string()});
            // Dropping the bare name leaves the reason, which is put after the full path:
            // "empty.fcdb: empty file" loses 10 characters and ": empty file" remains.
            EXPECT_EQ(r.exitCode, 1) << c.file;
            // "fcdb: PATH: reason", the reason naming the fault exactly.
            const std::string expected = "fcdb: " + (dir / c.file).string() + c.message.substr(c.file.size());
            // rfind with position 0 matches only at the start, so this is a prefix test: more
            // detail may follow the reason, but nothing may come before "fcdb: ".
            EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
            EXPECT_FALSE(fs::exists(out)) << c.file << " " << format;
        }
        const auto r = run({fcdbPath(), "info", (dir / c.file).string()});
        EXPECT_EQ(r.exitCode, 1);
        // For info only the reason is looked for, from the colon on, anywhere in the error text.
        EXPECT_NE(r.err.find(c.message.substr(c.message.find(':'))), std::string::npos) << r.err;
    }
    // Only the inputs are left: no output or temporary file.
    EXPECT_EQ(dir.entries().size(), std::size(cases));
}

TEST(BadInput, AnEndlessStreamThatIsNotADatabaseIsRefusedAfterItsHeader) {
    TempDir dir;
    const auto fifo = dir / "stream";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer sends one header's worth of text and then keeps the stream open: fcdb must
    // decide from the header and not wait for the end.
    std::thread writer([&] {
        // Opening a FIFO for writing blocks until a reader opens it, which is why this runs in a
        // thread of its own while the main thread starts fcdb.
        int fd = ::open(fifo.c_str(), O_WRONLY);
        std::string text(128, 'x');
        ssize_t n = ::write(fd, text.data(), text.size());
        (void)n;
        // The write end stays open for 3 seconds after the header, so a reader that waits for end
        // of file needs at least that long and misses the 2.5 second limit below.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ::close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto r = run({fcdbPath(), "export", fifo.string(), "-o", (dir / "out.csv").string()});
    const auto took = std::chrono::steady_clock::now() - start;
    // The join comes before the checks, and nothing between the thread's start and here may return
    // early: destroying a thread that is still joinable terminates the whole test program.
    writer.join();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not a First Choice database"), std::string::npos) << r.err;
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << "fcdb waited for the end of the stream";
    // Standard input the same way.
    const auto big = dir / "big.bin";
    // 4 << 20 is 4 MiB, far more than the 128 bytes of a header. The file is given to run as
    // standard input, so the message has <stdin> where a path would be.
    writeBytes(big, std::vector<uint8_t>(4 << 20, 'y'));
    const auto s = run({fcdbPath(), "export", "-"}, big.string());
    EXPECT_EQ(s.exitCode, 1);
    EXPECT_EQ(s.err, "fcdb: <stdin>: not a First Choice database\n");
}

TEST(BadOutput, FullDiskAndUnwritableTargetsAreClearErrors) {
    TempDir dir;
    const auto file = writeDatabase(dir / "c.fcdb", fcw::ContactList(true)).string();
    // /dev/full can be opened like any file but fails each write with "no space left", so the
    // error appears only once data is written out, not at opening.
    auto r = run({fcdbPath(), "export", file, "-o", "/dev/full"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "fcdb: /dev/full: No space left on device\n");
    // The second and third arguments of run are the files used as standard input and standard
    // output; here the full device takes the place of -o.
    r = run({fcdbPath(), "export", file, "-f", "json"}, "/dev/null", "/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "fcdb: <stdout>: No space left on device\n");
    r = run({fcdbPath(), "export", file, "-o", (dir / "no-such-folder" / "x.csv").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("x.csv: No such file or directory"), std::string::npos) << r.err;
    r = run({fcdbPath(), "export", file, "-o", dir.path().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is a directory"), std::string::npos) << r.err;
    // A file that is there but cannot be replaced is not called missing.
    r = run({fcdbPath(), "export", file, "-f", "csv", "-o", "/proc/version"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find("fcdb: /proc/version: cannot be written"), 0u) << r.err;
}

namespace {

// Whether process pid holds open a file in folder, other than skip, that has bytes in it (the
// output being written, named or not).
bool writesInto(pid_t pid, const fs::path &folder, const fs::path &skip) {
    // The links in /proc hold resolved paths, so folder and skip must be canonical or the
    // comparisons fail. The process may end during the scan: a folder that cannot be opened gives
    // an empty loop, and a link that cannot be read is passed over.
    std::error_code ec;
    for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const fs::path file = fs::read_symlink(fd.path(), ec);
        struct stat st {};
        // An unnamed file's link still shows the folder it was made in, and stat through the /proc
        // entry reaches the open file even without a name. Size 0 does not count, so an output
        // just opened is not yet taken as half written.
        if (!ec && file.parent_path() == folder && file != skip && ::stat(fd.path().c_str(), &st) == 0 &&
            st.st_size > 0)
            return true;
    }
    return false;
}

} // namespace

TEST(BadOutput, AnExportKilledHalfWayLeavesNoOutputFile) {
    TempDir dir;
    const auto file = writeDatabase(dir / "big.fcdb", fcw::WideRecords(true, 9000, 12, 20)).string();
    // Where the folder takes unnamed files, the output is one until it is complete, and not
    // even SIGKILL leaves anything behind.
    const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // The open fails where the file system does not support O_TMPFILE; the result decides below
    // whether leftovers are also ruled out after SIGKILL.
    const bool unnamed = probe >= 0;
    if (probe >= 0) ::close(probe);
    for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
        const auto out = dir / "out.html";
        bool caught = false;
        // An export may finish before it is seen writing or stopped, so each signal gets up to 20
        // tries and the first real interruption ends the loop.
        for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
            // fork and exec are used here instead of run because the test needs the pid while fcdb
            // is still working.
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int null = ::open("/dev/null", O_WRONLY);
                dup2(null, 2);
                execl(fcdbPath().c_str(), "fcdb", "export", file.c_str(), "-f", "html", "-o", out.c_str(),
                      static_cast<char *>(nullptr));
                // Reached only if execl fails. _exit ends the child without running the exit
                // handlers it inherited from the test program.
                _exit(127);
            }
            // Wait until the file being written holds data, then stop fcdb there.
            bool seen = false;
            // At most 20000 polls with 100 microseconds of sleep each, so about 2 seconds or
            // somewhat more before this attempt is given up.
            for (int i = 0; i < 20000 && !seen; ++i) {
                seen = writesInto(pid, fs::canonical(dir.path()), fs::canonical(file));
                if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (seen) kill(pid, SIGSTOP);
            int status = 0;
            // WNOHANG returns 0 while the child has not ended, and a stop is not reported without
            // WUNTRACED. Any other result means the export was already over, and the attempt does
            // not count.
            if (seen && waitpid(pid, &status, WNOHANG) == 0) {
                // The signal is sent while fcdb is stopped and SIGCONT follows, so it is already
                // pending when the process resumes. The other way round, the export could run to
                // its end first.
                kill(pid, sig);
                kill(pid, SIGCONT);
                waitpid(pid, &status, 0);
                // Only death by this very signal counts; an ordinary exit, whatever its code,
                // leads to another attempt.
                caught = WIFSIGNALED(status) && WTERMSIG(status) == sig;
            } else {
                waitpid(pid, &status, 0);
            }
            EXPECT_FALSE(fs::exists(out) && caught) << "partial output under the target's name";
            // An attempt that was not interrupted may have left a complete output, which would
            // spoil the next attempt's check. Removing a file that does not exist is no error.
            if (!caught) fs::remove(out);
        }
        // Without this the test could pass although no export was ever interrupted.
        ASSERT_TRUE(caught) << "could not interrupt fcdb in 20 attempts (signal " << sig << ")";
        EXPECT_FALSE(fs::exists(out));
        // SIGKILL cannot be handled, so a named temporary file may survive it; the folder is
        // checked after SIGKILL only where unnamed files work.
        if (sig != SIGKILL || unnamed) {
            // Caught signals also remove a temporary file.
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"big.fcdb"}) << "signal " << sig;
        }
        // Clears whatever is left so that the next signal starts with only the input in the
        // folder.
        for (const auto &e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != "big.fcdb") fs::remove(e.path());
    }
}

TEST(BadOutput, StrictTurnsACountMismatchIntoAFailure) {
    TempDir dir;
    fcw::Database db = fcw::ManyRecords(false, 4, 2);
    // The header now claims 7 records while the file holds 4, which is readable but inconsistent.
    db.recordCount = 7;
    const auto file = writeDatabase(dir / "short.fcdb", db).string();
    const auto out = dir / "out.csv";
    auto r = run({fcdbPath(), "export", file, "-o", out.string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "fcdb: warning: " + file + ": header says 7 records, 4 delivered\n");
    // Five rows: the line of field names and the 4 records.
    EXPECT_EQ(parseCsv(readText(out)).size(), 5u);
    // The earlier output must go, or the check after the strict run would find that file and not
    // show whether the run wrote one.
    fs::remove(out);
    r = run({fcdbPath(), "export", file, "-o", out.string(), "--strict"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "fcdb: " + file + ": header says 7 records, 4 delivered\n");
    EXPECT_FALSE(fs::exists(out));
    // On standard output too, a failed export writes nothing.
    r = run({fcdbPath(), "export", file, "--strict", "-f", "json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
}

// Mistakes on the command line give exit code 2, apart from the 1 used for files that cannot be
// read or written.
TEST(Usage, MistakesExitWithTwo) {
    TempDir dir;
    const auto file = writeDatabase(dir / "c.fcdb", fcw::ContactList(true)).string();
    const std::vector<std::vector<std::string>> cases = {
        {"export"},
        {"export", file, "-f", "xlsx"},
        {"export", file, "--delimiter", "ab"},
        {"export", file, "--encoding", "no-such-code-page"},
        {"frobnicate"},
        {},
    };
    // args is a copy because the program's path is put in front of it; the empty case therefore
    // runs fcdb with no arguments at all.
    for (auto args : cases) {
        args.insert(args.begin(), fcdbPath());
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args.size();
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"c.fcdb"});
    for (const char *cmd : {"info", "export", "show", "convert", "trace"}) {
        const auto r = run({fcdbPath(), cmd, "--help"});
        EXPECT_EQ(r.exitCode, 0) << cmd;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << cmd;
    }
}

TEST(BadOutput, TheInputIsNeverAnOutputHoweverItIsSpelled) {
    TempDir dir;
    const auto db = writeDatabase(dir / "c.fcdb", fcw::ContactList(false));
    fs::create_directory(dir / "sub");
    // A hard link is a second name for the same file, which resolving paths does not reveal; the
    // symbolic link and the "." and ".." spellings do resolve to the input's path.
    fs::create_hard_link(db, dir / "hard.fcdb");
    fs::create_symlink(db, dir / "soft.fcdb");
    const std::string before = readText(db);
    // Taken after the links and the subfolder are made, so that any later difference comes from
    // fcdb.
    const auto entries = dir.entries();
    const std::string refusal = " itself; nothing was written\n";
    for (const char *format : {"csv", "tsv", "json", "jsonl", "sqlite", "sql", "html"})
        for (const auto &target :
             {db, dir / "." / "c.fcdb", dir / "sub" / ".." / "c.fcdb", dir / "hard.fcdb", dir / "soft.fcdb"}) {
            const auto r = run({fcdbPath(), "export", db.string(), "-f", format, "-o", target.string()});
            EXPECT_EQ(r.exitCode, 1) << format << " " << target;
            EXPECT_EQ(r.err, "fcdb: " + target.string() + ": is the input database " + db.string() + refusal);
        }
    // Standard input that is the file, the trace's output, and convert's outputs.
    auto r = run({fcdbPath(), "export", "-", "-f", "csv", "-o", (dir / "hard.fcdb").string()}, db.string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "fcdb: " + (dir / "hard.fcdb").string() + ": is the input database <stdin>" + refusal);
    r = run({fcdbPath(), "trace", db.string(), "-o", (dir / "soft.fcdb").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "fcdb: " + (dir / "soft.fcdb").string() + ": is the input database " + db.string() + refusal);
    EXPECT_EQ(readText(db), before);
    EXPECT_EQ(dir.entries(), entries);

    // convert: a database named a.csv converted into its own folder, and one whose output would
    // replace another input of the same run (b.fcdb's b.csv is a database too).
    const auto folder = dir / "dbs";
    // Created only after the folder listing was compared, since it adds an entry of its own.
    fs::create_directory(folder);
    fs::copy_file(db, folder / "a.csv");
    fs::copy_file(db, folder / "b.fcdb");
    fs::copy_file(db, folder / "b.csv");
    r = run({fcdbPath(), "convert", (folder / "a.csv").string(), (folder / "b.fcdb").string(),
             (folder / "b.csv").string(), "--to", folder.string(), "-f", "csv"});
    EXPECT_EQ(r.exitCode, 1);
    // The first name is the output that must be refused, the second the input it came from, which
    // is used only in the failure text.
    for (const auto &[out, in] : {std::pair{"a.csv", "a.csv"}, {"b.csv", "b.fcdb"}})
        EXPECT_NE(r.err.find("fcdb: " + (folder / out).string() + ": is the input database "), std::string::npos)
            << in << "\n"
            << r.err;
    // One of the three conversions succeeds, so unchanged bytes in all three inputs also show that
    // it did not write over any of them.
    for (const char *name : {"a.csv", "b.fcdb", "b.csv"}) EXPECT_EQ(readText(folder / name), before) << name;
    EXPECT_NE(r.err.find("converted 1 of 3 files"), std::string::npos) << r.err;
}

TEST(BadOutput, WarningsNameTheFileOnceAndStrictMakesThemFailures) {
    TempDir dir;
    // Old variant: a form of three fields, a first record with an empty second value, and a
    // header that counts two of the chain's three records.
    fcw::Database db;
    db.newVariant = false;
    for (const char *n : {"A", "B", "C"}) db.formItems.push_back(fcw::Name(n));
    db.records = {{fcw::Plain("1"), fcw::Plain(""), fcw::Plain("x")},
                  {fcw::Plain("2"), fcw::Plain("b"), fcw::Plain("y")},
                  {fcw::Plain("3"), fcw::Plain("c"), fcw::Plain(std::string(1100, 'z'))}};
    db.recordCount = 2;
    const auto file = writeDatabase(dir / "w.fcdb", db).string();
    const auto out = dir / "w.csv";
    auto r = run({fcdbPath(), "export", file, "-o", out.string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "fcdb: warning: " + file +
                         ": the form names 3 fields; 1 is delivered: the first record's "
                         "empty value ends the field count (fcdb recover delivers them all)\n"
                         "fcdb: warning: " +
                         file + ": the header counts 2 records; the chain holds 3 (--all-records reads them all)\n");
    // Only A is delivered, even for the second record, whose other values are not empty: the first
    // record alone sets the field count. The header's count of 2 leaves out the third record.
    EXPECT_EQ(parseCsv(readText(out)), (std::vector<std::vector<std::string>>{{"A"}, {"1"}, {"2"}}));

    // --all-records reads the third record too.
    r = run({fcdbPath(), "export", file, "--all-records", "-o", out.string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(parseCsv(readText(out)), (std::vector<std::vector<std::string>>{{"A"}, {"1"}, {"2"}, {"3"}}));
    EXPECT_NE(r.err.find(file + ": header says 2 records, 3 delivered\n"), std::string::npos) << r.err;

    // Removed so that finding w.csv after either strict run would mean that run had written it.
    fs::remove(out);
    for (const char *cmd : {"export", "convert"}) {
        // cmd is a char pointer, so one side is made a std::string to compare the text and not the
        // addresses.
        r = cmd == std::string("export") ? run({fcdbPath(), "export", file, "--strict", "-o", out.string()})
                                         : run({fcdbPath(), "convert", file, "--strict", "--to", dir.path().string()});
        EXPECT_EQ(r.exitCode, 1) << cmd;
        // The form's finding is known before the first record, and fails the export there.
        EXPECT_NE(r.err.find("fcdb: " + file +
                             ": the form names 3 fields; 1 is delivered: the first record's empty "
                             "value ends the field count (fcdb recover delivers them all)\n"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(out)) << cmd;
    }
}
