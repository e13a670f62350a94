// limits_test.cpp: fcdb under the process's limits and after killed runs, and the behaviours of
// its outputs a fault would otherwise slip past: a file size limit, temporary files of ended
// processes, an output synced before it is named and a folder that cannot be synced, the file
// mode mask, the lock timeout's default, threads that cannot be started, a long standard input.
#include "support.h"

#include "generators.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace fcdbtest;

std::vector<std::string> fcdbWith(std::vector<std::string> args) {
    args.insert(args.begin(), fcdbPath());
    return args;
}

// Runs fcdb in dir through sh, after the shell commands in setup (ulimit, umask...); prefix goes
// before fcdb on its command line (env with the injector's settings).
RunResult runIn(const TempDir &dir, const std::string &setup, const std::vector<std::string> &args,
                const std::string &prefix = "") {
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && " + setup + " && exec " + prefix + " \"$@\"",
                                     dir.path().string()};
    for (const auto &a : fcdbWith(args)) argv.push_back(a);
    return run(argv);
}

// Runs fcdb in dir under the injector, the N-th call of `call` failing (and every later one
// with persist).
RunResult runFaulty(const TempDir &dir, const std::string &call, int n, bool persist,
                    const std::vector<std::string> &args) {
    return runIn(dir, "true", args,
                 "env LD_PRELOAD=" FCFAULT_LIBRARY " FCFAULT_CALL=" + call + " FCFAULT_N=" + std::to_string(n) +
                     " FCFAULT_PERSIST=" + (persist ? "1" : "0"));
}

// A database whose CSV is about 1.3 MB.
void writeLarge(const fs::path &path) { writeDatabase(path, fcw::ManyRecords(true, 30000, 4)); }

void writeContacts(const fs::path &path) { writeDatabase(path, fcw::ContactList(true)); }

std::vector<std::string> sortedEntries(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileSizeLimit, EveryWriterStopsWithAMessageAndLeavesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string summary; // convert's summary line, or empty
    };
    const std::vector<Case> cases = {
        {{"export", "-f", "csv", "-o", "out.csv", "large.fcdb"}, ""},
        {{"export", "-f", "json", "-o", "out.json", "large.fcdb"}, ""},
        {{"export", "-f", "sqlite", "-o", "out.sqlite", "large.fcdb"}, ""},
        {{"convert", "-q", "--to", "out", "large.fcdb"}, "converted 0 of 1 files"},
        {{"convert", "-q", "--into", "all.sqlite", "large.fcdb"}, "converted 0 of 1 files"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args[3]);
        TempDir dir;
        writeLarge(dir / "large.fcdb");
        // ulimit -f counts blocks of 512 bytes in dash and 1024 in bash: a few hundred kilobytes either way.
        const RunResult r = runIn(dir, "ulimit -f 400", c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("file size limit reached"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.summary), std::string::npos) << r.err;
        std::vector<std::string> left = sortedEntries(dir.path());
        if (fs::exists(dir / "out")) {
            EXPECT_TRUE(fs::is_empty(dir / "out"));
        }
        std::erase(left, "out");
        EXPECT_EQ(left, std::vector<std::string>{"large.fcdb"});
    }
}

// The start time /proc gives a process, as temporary names carry it.
std::string startTimeOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    return field;
}

pid_t endedProcess() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(KilledRuns, TheNextRunRemovesTheTemporaryFilesOfEndedProcessesOnly) {
    // An SQLite output takes a temporary name; a CSV one is an unnamed file, and tidies too.
    for (const std::string format : {"sqlite", "csv"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        writeContacts(dir / "a.fcdb");
        const std::string self = std::to_string(getpid());
        const std::vector<std::string> ended = {
            ".out.sqlite.fcdb-" + std::to_string(endedProcess()) + "-12345-AbC123",
            // A live process's number, but not its start: the number was given to it since.
            ".out.csv.fcdb-" + self + "-1-XyZ789",
        };
        const std::vector<std::string> kept = {
            ".out.sqlite.fcdb-" + self + "-" + startTimeOf(getpid()) + "-Live00", // a live process's
            ".out.csv.fcdb-ABCDEF",  // an older naming, whose owner cannot be told
            "notes.fcdb-1-2-abcdef", // not hidden: not ours
        };
        for (const auto &name : ended) writeBytes(dir / name, {1, 2, 3});
        for (const auto &name : kept) writeBytes(dir / name, {1, 2, 3});
        const std::string out = "out." + format;
        const RunResult r =
            run(fcdbWith({"export", "-f", format, "-o", (dir / out).string(), (dir / "a.fcdb").string()}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> want = kept;
        want.push_back("a.fcdb");
        want.push_back(out);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sortedEntries(dir.path()), want);
    }
}

TEST(KilledRuns, AnSqliteExportKilledMidwayLeavesNothingAfterTheNextRun) {
    TempDir dir;
    writeLarge(dir / "large.fcdb");
    const auto args =
        fcdbWith({"export", "-f", "sqlite", "-o", (dir / "out.sqlite").string(), (dir / "large.fcdb").string()});
    bool killed = false;
    for (int attempt = 0; attempt < 20 && !killed; ++attempt) {
        fs::remove(dir / "out.sqlite");
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char *> argv;
            for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Killed once its temporary file is there.
        for (int i = 0; i < 5000 && !killed; ++i) {
            for (const auto &name : sortedEntries(dir.path()))
                if (name.find(".fcdb-") != std::string::npos) killed = true;
            if (!killed) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        killed = killed && WIFSIGNALED(status);
    }
    if (!killed) GTEST_SKIP() << "every run ended before its temporary file was seen";
    const RunResult again = run(args);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(sortedEntries(dir.path()), (std::vector<std::string>{"large.fcdb", "out.sqlite"}));
}

TEST(Durability, AnOutputIsSyncedBeforeItIsNamed) {
    // The first sync fails: had the output been named first, it would be there now.
    for (const std::string format : {"csv", "json", "sqlite"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        writeContacts(dir / "a.fcdb");
        const RunResult r = runFaulty(dir, "fsync", 1, false, {"export", "-f", format, "-o", "out", "a.fcdb"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("out: Input/output error"), std::string::npos) << r.err;
        EXPECT_EQ(sortedEntries(dir.path()), std::vector<std::string>{"a.fcdb"});
    }
}

TEST(Durability, ConvertFailsTheOutputsOfAFolderThatCannotBeSynced) {
    // The outputs are complete under their names, but the names may not survive a power loss:
    // each is a failure, not a conversion, and the run ends with exit 1.
    TempDir dir;
    writeContacts(dir / "a.fcdb");
    writeDatabase(dir / "b.fcdb", fcw::ContactList(false));
    const RunResult r = runFaulty(dir, "dirsync", 1, false, {"convert", "-q", "--to", "out", "a.fcdb", "b.fcdb"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const std::string name : {"out/a.csv", "out/b.csv"})
        EXPECT_NE(r.err.find("fcdb: " + name + ": written, but its name may not survive a power loss"),
                  std::string::npos)
            << r.err;
    EXPECT_NE(r.err.find("converted 0 of 2 files (0 records)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; 2 failed"), std::string::npos) << r.err;
}

TEST(FileMode, NewOutputsFollowTheModeMask) {
    for (const auto &[mask, mode] : std::vector<std::pair<std::string, unsigned>>{{"022", 0644}, {"077", 0600}}) {
        for (const auto &args : std::vector<std::vector<std::string>>{{"export", "-f", "csv", "-o", "out", "a.fcdb"},
                                                                      {"export", "-f", "sqlite", "-o", "out", "a.fcdb"},
                                                                      {"convert", "-q", "--to", "dir", "a.fcdb"}}) {
            SCOPED_TRACE("umask " + mask + ": " + args[0] + " " + args[2]);
            TempDir dir;
            writeContacts(dir / "a.fcdb");
            const RunResult r = runIn(dir, "umask " + mask, args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            struct stat st {};
            ASSERT_EQ(::stat((args[0] == "convert" ? dir / "dir" / "a.csv" : dir / "out").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, mode);
        }
    }
}

TEST(LockTimeout, AnExportWaitsForALockedDatabaseByDefault) {
    // The default is documented as 60 s; the help shows it, and a lock held for two seconds is
    // waited for rather than failed on.
    const RunResult help = run(fcdbWith({"export", "--help"}));
    const auto at = help.out.find("--lock-timeout");
    ASSERT_NE(at, std::string::npos) << help.out;
    const std::string line = help.out.substr(at, help.out.find('\n', at) - at);
    EXPECT_NE(line.find("=60 "), std::string::npos) << line;

    TempDir dir;
    writeContacts(dir / "a.fcdb");
    const std::string target = (dir / "db.sqlite").string();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(target.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE keep (a); BEGIN EXCLUSIVE; INSERT INTO keep VALUES (1)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    RunResult r;
    std::atomic<bool> ended{false};
    std::thread exporter([&] {
        r = run(fcdbWith({"export", "-f", "sqlite", "-o", target, (dir / "a.fcdb").string()}));
        ended = true;
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(ended) << "the export did not wait for the lock";
    EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    exporter.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(sqlite3_open(target.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM a", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(q, 0), 12);
    sqlite3_finalize(q);
    sqlite3_close(db);
}

TEST(Threads, ConvertGoesOnWithTheThreadsItCanStart) {
    // No thread can be started at all: the workers, the syncing threads and the discovery's.
    for (const std::string where : {"--to", "--into"}) {
        SCOPED_TRACE(where);
        TempDir dir;
        fs::create_directory(dir / "in");
        for (const char *name : {"a.fcdb", "b.fcdb", "c.fcdb"}) writeContacts(dir / "in" / name);
        const RunResult r = runFaulty(dir, "thread", 1, true,
                                      {"convert", "-j", "4", where, where == "--to" ? "out" : "all.sqlite", "in"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("converted 3 of 3 files (36 records)"), std::string::npos) << r.err;
    }
}

TEST(StandardInput, IsReadNoFurtherThanADatabaseCanHold) {
    TempDir dir;
    writeContacts(dir / "a.fcdb");
    std::vector<uint8_t> longer;
    {
        std::ifstream in(dir / "a.fcdb", std::ios::binary);
        longer.assign(std::istreambuf_iterator<char>(in), {});
    }
    const RunResult alone = run(fcdbWith({"export", "-f", "csv", "-"}), (dir / "a.fcdb").string());
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(alone.err, "");
    longer.resize(5 << 20, 0x55); // past the 4 MiB of 32,768 blocks
    writeBytes(dir / "longer", longer);
    const RunResult r = run(fcdbWith({"export", "-f", "csv", "-"}), (dir / "longer").string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, alone.out);
    EXPECT_EQ(r.err,
              "fcdb: warning: <stdin>: the input goes on past the 4 MiB a database can hold; the rest was not read\n");
}

} // namespace
