// core_test.cpp: fcdb's core without the command line: column naming, CSV quoting, text
// decoding, atomic output, how far an input is read, the input object's seek and read rules, and
// filter sessions driven through the real library (careful breaks, saved positions, threads).
#include "host/columns.h"
#include "encoding/decoder.h"
#include "core/error.h"
#include "libraries/lazy_library.h"
#include "output/output.h"
#include "output/output_names.h"
#include "core/record_text.h"
#include "host/session.h"
#include "encoding/language_tables.h"
#include "export/pipeline.h"
#include "formats/writer.h"
#include "generators.h"
#include "filter_library.h"
#include "support.h"
#include "open/open.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace fcdb;
using namespace fcdbtest;

namespace {

// Opens a session over bytes held in memory, so a test can damage a database without writing it to
// disk. The name is what error messages and FileError::path() carry; tests that check messages
// pass their own. A refused file leaves here as the exception of openSession, and the session is
// freed on the way out.
std::unique_ptr<FilterSession> openBytes(const std::vector<uint8_t> &bytes, const std::string &name = "test.fcdb") {
    auto s = std::make_unique<FilterSession>(library(), FileBytes::fromBytes({bytes.begin(), bytes.end()}, name));
    openSession(*s);
    return s;
}

// Reads from the session's current place to its end. The one record r is reused for each call and
// copied into the result, so later reads do not change what was stored.
std::vector<RawRecord> readAll(FilterSession &s) {
    std::vector<RawRecord> all;
    RawRecord r;
    while (s.next(r)) all.push_back(r);
    return all;
}

} // namespace

TEST(Columns, EmptyAndRepeatedNamesGetPredictableUniqueNames) {
    struct Case {
        std::vector<std::string> in, out;
    };
    // Generated names count columns from 1, and repeats are numbered from 2, passing over names
    // the input holds. In {"City", "City", "City 2"} the second City would become "City 2", which
    // the third column owns, so it becomes "City 3". In the last case the empty second column
    // becomes "Field 2", which is taken, and so gets a suffix of its own: "Field 2 2".
    const Case cases[] = {
        {{"Name", "City", "Zip"}, {"Name", "City", "Zip"}},
        {{"", "Name", ""}, {"Field 1", "Name", "Field 3"}},
        // A form item without a marked name delivers its last character: filler is no name.
        {{"_", "Name", "...", "-"}, {"Field 1", "Name", "Field 3", "Field 4"}},
        {{"#", "A_B", "_x"}, {"#", "A_B", "_x"}},
        {{"City", "City", "City"}, {"City", "City 2", "City 3"}},
        // A name the file itself holds is not taken by a generated one.
        {{"City", "City", "City 2"}, {"City", "City 3", "City 2"}},
        // SQL column names ignore case, so these collide.
        {{"Name", "NAME"}, {"Name", "NAME 2"}},
        {{"Field 2", ""}, {"Field 2", "Field 2 2"}},
    };
    for (const auto &c : cases) EXPECT_EQ(columnNames(c.in), c.out);
}

TEST(Csv, QuotesOnlyWhatNeedsQuoting) {
    struct Case {
        std::string in;
        char delimiter;
        std::string out;
    };
    // The delimiter in use decides, not a fixed set: a;b stays bare under a comma and is quoted
    // under a semicolon. Inside quotes a quote is doubled and line breaks are kept as they are, CR
    // LF included.
    const Case cases[] = {
        {"plain text", ',', "plain text"},
        {"", ',', ""},
        {"a,b", ',', "\"a,b\""},
        {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
        {"two\r\nlines", ',', "\"two\r\nlines\""},
        {"lf\nonly", ',', "\"lf\nonly\""},
        {"a;b", ',', "a;b"},
        {"a;b", ';', "\"a;b\""},
        {"a\tb", '\t', "\"a\tb\""},
    };
    for (const auto &c : cases) EXPECT_EQ(csvField(c.in, c.delimiter), c.out) << c.in;
}

TEST(Tsv, KeepsEverythingButTabsAndLineBreaks) {
    // This form loses information on purpose of staying one line per record: each tab or line
    // break becomes one space. "two\r\nlines\n\n" gives one space for the CR LF pair and one for
    // each of the two LFs, hence the two spaces at the end.
    const std::pair<std::string, std::string> cases[] = {
        {"plain \"quoted\", text", "plain \"quoted\", text"}, // no quoting in TSV
        {"", ""},
        {"C:\\DOS\\DATA.DBF \\t", "C:\\DOS\\DATA.DBF \\t"}, // no escapes either
        {"a\tb\nc\rd", "a b c d"},
        {"two\r\nlines\n\n", "two lines  "}, // a CR LF pair is one line break
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(tsvField(in), out) << in;
}

TEST(Encoding, CodePagesConvertToUtf8) {
    struct Case {
        std::string encoding, in, out;
    };
    // Byte 9B differs between CP437 and CP850, so a decoder that ignored the requested page would
    // fail here. The names cp865 and RAW show that case does not matter. When adding cases, mind
    // that a C++ hex escape swallows every hex digit after it: \x81 may be followed by n, but not
    // by a letter from a to f.
    const Case cases[] = {
        {"CP437", "M\x81nchen", "M\xC3\xBCnchen"}, // u with diaeresis
        {"CP437", "\x9B", "\xC2\xA2"},             // cent sign
        {"CP850", "\x9B", "\xC3\xB8"},             // o with stroke
        {"cp865", "\x9B", "\xC3\xB8"},
        {"CP437", "\xDB\xB0", "\xE2\x96\x88\xE2\x96\x91"}, // block graphics
        {"CP437", "plain ASCII", "plain ASCII"},
        {"raw", "caf\xC3\xA9", "caf\xC3\xA9"},       // valid UTF-8 kept
        {"raw", "M\x81nchen", "M\xEF\xBF\xBDnchen"}, // a lone byte becomes U+FFFD
        {"RAW", "\xC3", "\xEF\xBF\xBD"},
    };
    for (const auto &c : cases) {
        TextDecoder d(c.encoding);
        EXPECT_EQ(d.toUtf8(c.in), c.out) << c.encoding << " " << c.in;
    }
}

TEST(Encoding, NeverEmitsInvalidUtf8) {
    // Overlong forms, surrogates, code points above U+10FFFF, cut sequences, stray continuations.
    const std::string bad[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF\xFE"};
    // The x and y around each bad sequence must survive: a decoder that trusted the lead byte of
    // the cut sequence E2 82 would take the y as its third byte.
    for (const auto &b : bad) {
        const std::string s = sanitizeUtf8("x" + b + "y");
        EXPECT_EQ(s.front(), 'x');
        EXPECT_EQ(s.back(), 'y');
        // U+FFFD is itself valid UTF-8, so a second pass over a repaired string has nothing left
        // to change. This stands in for a separate validity checker.
        EXPECT_EQ(sanitizeUtf8(s), s) << "not stable, so not valid";
        EXPECT_NE(s.find("\xEF\xBF\xBD"), std::string::npos);
    }
    // Every byte value through every code page gives valid UTF-8.
    std::string all;
    // The counter is an int because an unsigned char is always below 256 and the loop would not
    // end. Starting at 1 leaves NUL out, which gives 255 bytes.
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    for (const char *enc : {"CP437", "CP850", "CP865", "CP852", "raw"}) {
        TextDecoder d(enc);
        const std::string u = d.toUtf8(all);
        EXPECT_EQ(sanitizeUtf8(u), u) << enc;
    }
    // A code page with undefined bytes: those become U+FFFD, the rest converts.
    TextDecoder d("CP1252");
    // Byte 81 has no character in CP1252; only that byte is replaced and its neighbours are
    // converted as usual.
    EXPECT_EQ(d.toUtf8("a\x81z"), "a\xEF\xBF\xBDz");
}

namespace {

std::string utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

} // namespace

// Every code page the detector knows decodes each byte from 0x80 on to what its generated table
// says iconv makes of it, alone and inside a text; encodings of several bytes a character still
// convert as wholes.
TEST(Encoding, EveryByteOfEveryKnownCodePageAndEncodingsOfSeveralBytes) {
    for (std::size_t p = 0; p < fcdb::detect::kCodePageCount; ++p) {
        const auto &page = fcdb::detect::kCodePageTables[p];
        SCOPED_TRACE(page.name);
        TextDecoder d(page.name);
        std::string all, expected;
        for (int b = 0x80; b < 0x100; ++b) {
            const std::string one = utf8Of(page.upper[b - 0x80]);
            EXPECT_EQ(d.toUtf8(std::string(1, static_cast<char>(b))), one) << b;
            all += "a";
            all += static_cast<char>(b);
            expected += "a" + one;
        }
        EXPECT_EQ(d.toUtf8(all), expected);
    }
    const std::pair<std::string, std::string> wholes[] = {
        {"SHIFT_JIS", "\x82\xA0x"},                       // a two-byte character, then x
        {"UTF-16LE", std::string("\xE9\x00\x41\x00", 4)}, // e acute, A
    };
    const std::string wanted[] = {"\xE3\x81\x82x", "\xC3\xA9"
                                                   "A"};
    for (std::size_t i = 0; i < std::size(wholes); ++i)
        EXPECT_EQ(TextDecoder(wholes[i].first).toUtf8(wholes[i].second), wanted[i]) << wholes[i].first;
}

// A record decoded as a whole (fields written in place, ASCII runs a word at a time) holds, field
// for field, what each value alone decodes to: for every length around the word's eight bytes,
// every place of the character outside ASCII, in a code page, in raw, in one whose ASCII bytes
// are other letters, and in one of several bytes a character.
TEST(Encoding, RecordDecodedWholeMatchesEachValueAlone) {
    for (const char *enc : {"CP437", "CP866", "raw", "CP037", "SHIFT_JIS"}) {
        SCOPED_TRACE(enc);
        TextDecoder whole(enc), alone(enc);
        RecordText source, decoded;
        for (std::size_t length = 0; length <= 19; ++length) {
            source.clear();
            for (std::size_t at = 0; at <= length; ++at) {
                std::string value(length, 'a');
                for (std::size_t i = 0; i < length; ++i) value[i] = static_cast<char>('a' + (i + at) % 26);
                if (at < length) value[at] = static_cast<char>(0x81 + at);
                if (at + 3 < length) value[at + 3] = '\xE4';
                source.append(value);
            }
            decoded.clear();
            whole.appendRecord(decoded, source);
            ASSERT_EQ(decoded.size(), source.size());
            for (std::size_t i = 0; i < source.size(); ++i)
                EXPECT_EQ(decoded[i], alone.toUtf8(source[i])) << "length " << length << ", field " << i;
        }
    }
}

// A library loaded on first use that is missing, or lacks a routine, is an error that names it,
// not a crash at the first call.
TEST(Libraries, AMissingLibraryOrRoutineIsAnErrorNamingIt) {
    try {
        loadLibrary("libfcdb-no-such-library.so.0");
        FAIL() << "loaded a library that does not exist";
    } catch (const FileError &e) {
        EXPECT_NE(std::string(e.what()).find("libfcdb-no-such-library.so.0"), std::string::npos) << e.what();
    }
    void *c = loadLibrary("libc.so.6");
    EXPECT_NE(librarySymbol(c, "libc.so.6", "strlen"), nullptr);
    try {
        librarySymbol(c, "libc.so.6", "fcdb_no_such_routine");
        FAIL() << "found a routine that does not exist";
    } catch (const FileError &e) {
        EXPECT_NE(std::string(e.what()).find("fcdb_no_such_routine"), std::string::npos) << e.what();
    }
}

TEST(Encoding, UnknownNameIsAUsageError) { EXPECT_THROW(TextDecoder("no-such-code-page"), UsageError); }

// The writers write most records in place from the record's buffer (rowText) and the rest
// through strings (row, the reference): both must give the same bytes for every record, whichever
// characters it holds, short or long, ASCII or not.
TEST(Writers, RecordsWrittenInPlaceMatchTheStringPathByteForByte) {
    std::vector<std::vector<std::string>> records = {
        {"plain", "text", "3"},
        {"", "", ""},
        {"a,b", "say \"hi\"", "two\r\nlines"},
        {"tab\there", "back\\slash", "<b>&amp;'x'</b>"},
        {"caf\xC3\xA9", "\xE2\x82\xAC 5", "plain"},
        {"caf\xC3\xA9 \"q\"\n", "\x01\x1F\x7F", "x"},
        {std::string(40, 'w') + ",", std::string(17, 'v'), std::string(1024, 'z')},
        {std::string(15, 'a'), std::string(16, 'b'), std::string(33, 'c') + "\""},
        {""},
        {"one"},
    };
    std::vector<std::string> every;
    for (int c = 1; c < 128; ++c) every.push_back(std::string(1, static_cast<char>(c)) + "x");
    records.push_back(every);
    const Format formats[] = {Format::Csv, Format::Tsv, Format::Jsonl, Format::Json, Format::Html};
    TempDir dir;
    for (const Format f : formats) {
        for (const auto &record : records) {
            TableInfo table;
            table.name = "t";
            for (std::size_t i = 0; i < record.size(); ++i) {
                // Short names and ones longer than a short copy's sixteen bytes.
                table.columns.push_back(i % 2 ? "a rather long column name " + std::to_string(i)
                                              : "c" + std::to_string(i));
                table.widths.push_back(5);
            }
            RecordText text;
            for (const auto &v : record) text.append(v);
            auto write = [&](const std::string &name, bool inPlace) {
                const std::string path = (dir / name).string();
                OutputFile out(path);
                WriterOptions options;
                options.format = f;
                auto w = makeWriter(options, out);
                w->begin(table);
                for (int twice = 0; twice < 2; ++twice) {
                    if (inPlace)
                        w->rowText(text);
                    else
                        w->row(record);
                }
                w->finish();
                out.commit();
                return readText(path);
            };
            EXPECT_EQ(write("in-place", true), write("strings", false))
                << formatName(f) << " record starting " << record[0];
        }
    }
}

TEST(Output, CommitRenamesAndAnythingElseLeavesNoFile) {
    TempDir dir;
    const std::string target = (dir / "out.csv").string();
    {
        OutputFile out(target);
        out.write("partial");
        // Nothing is under the target's name until the commit: the file is unnamed, or, where
        // the file system has no unnamed files, a temporary file beside the target.
        const std::vector<std::string> writing = dir.entries();
        EXPECT_LE(writing.size(), 1u);
        EXPECT_EQ(std::count(writing.begin(), writing.end(), "out.csv"), 0);
    } // destroyed without commit
    EXPECT_TRUE(dir.entries().empty());

    {
        OutputFile out(target);
        out.write("complete\n");
        out.commit();
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});
    EXPECT_EQ(readText(target), "complete\n");

    // A failed replacement keeps the old file as it was.
    {
        OutputFile out(target);
        out.write("new");
        out.abandon();
    }
    EXPECT_EQ(readText(target), "complete\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});
}

// A signal that comes during a step that must not be cut short ends the process when the step
// ends, and removes the temporary files then.
TEST(Output, ASignalWaitsForTheStepUnderWayThenEndsTheProcess) {
    TempDir dir;
    const fs::path done = dir / "step-done";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        installOutputCleanup();
        OutputFile out((dir / "out.sqlite").string());
        out.workPath(); // a temporary file under a name, as an SQLite output has
        {
            SignalsDeferred step;
            ::kill(::getpid(), SIGTERM);
            ::close(::open(done.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
        _exit(0); // not reached: the signal ends the process as the step ends
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"step-done"});
}

// The temporary files of outputs are found by the outputs' names, whichever process made them and
// however long the name (a temporary name shortens it), and nothing else is.
// Two output names reach one file however they are spelled, also before the file exists; the
// null device takes any number of outputs.
TEST(Output, NamesOfOneFileAreToldApartFromOthers) {
    TempDir dir;
    const std::string a = (dir / "a").string(), b = (dir / "b").string();
    fs::create_symlink("a", dir / "to-a"); // to a file not there yet, by a relative name
    fs::create_directory(dir / "sub");
    struct Case {
        std::string x, y;
        bool same;
    };
    const std::vector<Case> before = {
        {a, a, true},
        {a, dir.path().string() + "/./sub/../a", true},
        {a, (dir / "to-a").string(), true},
        {a, b, false},
        {"-", "", true},
        {"/dev/null", "/dev/null", false},
    };
    for (const Case &c : before) EXPECT_EQ(sameOutputTarget(c.x, c.y), c.same) << c.x << " " << c.y;
    writeBytes(a, {1});
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    EXPECT_TRUE(sameOutputTarget(a, b)); // hard links: one file
    EXPECT_TRUE(sameOutputTarget((dir / "to-a").string(), b));
}

TEST(Output, TemporaryFilesAreFoundByTheOutputsTheyAreFor) {
    TempDir dir;
    const std::string longName(250, 'n');
    OutputFile plain((dir / "out.csv").string()), longer((dir / longName).string());
    plain.workPath(); // named, as an SQLite output is
    longer.workPath();
    std::vector<std::string> expected = dir.entries(); // the two outputs' own
    ASSERT_EQ(expected.size(), 2u);
    for (const std::string name : {".out.csv.fcdb-1-2-AbC123", ".out.csv.fcdb-XyZ789"}) {
        writeBytes(dir / name, {1});
        expected.push_back(name);
    }
    for (const std::string name : {".other.csv.fcdb-1-2-AbC123", "out.csv.fcdb-1-2-AbC123", ".out.csv.fcdb-1-2-AbC12",
                                   ".out.csv.fcdb-1-2-Ab-123", ".out.csv.fcdb-1-2-AbC1234", ".out.csv"})
        writeBytes(dir / name, {1});
    std::vector<std::string> found = temporariesOf(dir.path().string(), {"out.csv", longName, "missing.csv"});
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(temporariesOf((dir / "no-such-folder").string(), {"out.csv"}).empty());
}

TEST(Output, FullDeviceAndUnwritableFolderAreClearErrors) {
    {
        // /dev/full opens like a normal device but fails each write with ENOSPC. The write below
        // stands outside the try block, so the test also relies on that one byte being accepted
        // and the error arriving at commit.
        OutputFile out("/dev/full");
        out.write("x");
        try {
            out.commit();
            FAIL() << "commit to /dev/full succeeded";
        } catch (const FileError &e) {
            EXPECT_STREQ(e.what(), "/dev/full: No space left on device");
        }
    }
    try {
        // Here the constructor itself fails, before anything is written, and the message must name
        // the requested path.
        OutputFile out("/nonexistent-folder/out.csv");
        FAIL();
    } catch (const FileError &e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/out.csv: No such file or directory"),
                  std::string::npos);
    }
}

TEST(HostInput, SeekAndReadFollowTheHostRules) {
    HostInput in(FileBytes::fromBytes({'a', 'b', 'c', 'd', 'e'}));
    InputObject *o = in.object();
    char buf[8] = {};
    // Starts at 99 so that a read which leaves the count unset cannot pass for one that reports 2
    // or 0.
    uint32_t count = 99;
    // Offsets outside 0..size-1 and origins other than 0 fail and do not move the position.
    EXPECT_EQ(o->seek(o, 0, 3), 0);
    // With five bytes, offset 5 is the first one refused, although many file interfaces allow a
    // seek to the end. The first pair spells out its type so that the compiler can deduce the rest
    // of the list.
    for (auto [origin, offset] : {std::pair{0, 5}, {0, -1}, {1, 0}, {2, 0}, {0, 1 << 30}}) {
        EXPECT_NE(o->seek(o, origin, offset), 0) << origin << "," << offset;
        EXPECT_EQ(in.position(), 3);
    }
    // From position 3 of 5 a request for 8 bytes gives the 2 that remain; a short read is a
    // success, and the count alone tells how much arrived.
    EXPECT_EQ(o->read(o, buf, 8, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(buf, 2), "de");
    EXPECT_EQ(o->read(o, buf, 8, &count), 0); // at the end: 0 bytes, still success
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(o->seek(o, 0, 4), 0); // the last byte is reachable
    EXPECT_EQ(o->read(o, buf, 1, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(buf[0], 'e');
}

// A regular file is read as far as its reach and no further: the bytes are the file's first ones,
// and a file longer by a single byte is said to go on. Made sparse (a few bytes, then a hole), so
// that no test writes 16 MiB.
TEST(FileBytes, ARegularFileIsReadAsFarAsItsReach) {
    TempDir dir;
    const fs::path file = dir / "long.fcdb";
    writeBytes(file, {'G', 'E', 'R'});
    struct Case {
        std::size_t size, reach;
        bool cut;
    };
    for (const Case c : {Case{kDatabaseReach - 1, kDatabaseReach, false},
                         {kDatabaseReach, kDatabaseReach, false},
                         {kDatabaseReach + 1, kDatabaseReach, true},
                         {kRecoveryReach + 1, kDatabaseReach, true},
                         {kRecoveryReach, kRecoveryReach, false},
                         {kRecoveryReach + 1, kRecoveryReach, true}}) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, reach " + std::to_string(c.reach));
        fs::resize_file(file, c.size);
        const auto bytes = FileBytes::open(file.string(), c.reach);
        ASSERT_EQ(bytes->size(), std::min(c.size, c.reach));
        EXPECT_EQ(std::string(bytes->bytes().begin(), bytes->bytes().begin() + 3), "GER");
        EXPECT_EQ(bytes->bytes().back(), 0);
        EXPECT_EQ(bytes->streamCut(), c.cut);
        if (c.cut) {
            EXPECT_EQ(problem(bytes->cutWarning()),
                      c.reach == kDatabaseReach
                          ? "the input goes on past the 4 MiB a database can hold; the rest was not read"
                          : "the input goes on past the 16 MiB recovery reads; the rest was not read");
        }
    }
}

TEST(Plugin, RefusesLibrariesThatAreNotTheFilter) {
    TempDir dir;
    // The right file name does not help: the content is no shared library, so loading fails.
    writeBytes(dir / "libfcfilter.so", {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    EXPECT_THROW(FilterLibrary::load(dir / "libfcfilter.so"), FileError);
    try {
        // SQLite's library is a real shared library, so this refusal has to come from a check of
        // what the library is, not from the loader.
        FilterLibrary::load(SQLITE_LIBRARY_PATH);
        FAIL();
    } catch (const FileError &e) {
        EXPECT_NE(std::string(e.what()).find("not the fcfilter library"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(library()->buildStamp().empty());
}

// The parameter picks the file variant handed to ManyRecords: true for new, false for old. Each
// TEST_P below therefore runs once for each.
class SessionVariant : public ::testing::TestWithParam<bool> {};

TEST_P(SessionVariant, DeliversFieldsAndRecordsOneAtATime) {
    auto s = openBytes(fcw::Write(fcw::ManyRecords(GetParam(), 50, 3)).bytes);
    ASSERT_EQ(s->fields().size(), 3u);
    EXPECT_EQ(s->fields()[1].name, "Field 2");
    const auto all = readAll(*s);
    ASSERT_EQ(all.size(), 50u);
    EXPECT_EQ(all[0], (RawRecord{manyValue(1, 1), manyValue(1, 2), manyValue(1, 3)}));
    // The vectors count from 0 and manyValue from 1, so all[49][2] is record 50, field 3.
    EXPECT_EQ(all[49][2], manyValue(50, 3));
    EXPECT_FALSE(s->countMismatch());
    RawRecord r;
    EXPECT_FALSE(s->next(r)); // stays at the end
}

TEST_P(SessionVariant, SavedPositionsReturnToAnyRecord) {
    auto s = openBytes(fcw::Write(fcw::ManyRecords(GetParam(), 40, 2)).bytes);
    std::vector<Position> at;
    std::vector<RawRecord> seq;
    RawRecord r;
    for (;;) {
        // The position is taken before the read, so it belongs to the record that next is about to
        // deliver. The last one, taken at the end, is dropped by the break, which keeps at[i] and
        // seq[i] in step.
        Position p = s->tell();
        if (!s->next(r)) break;
        at.push_back(p);
        seq.push_back(r);
    }
    ASSERT_EQ(seq.size(), 40u);
    EXPECT_EQ(at[0].offset(), s->start().offset());
    // Jumps forward, back to the first record, to the last and back again, so no result can depend
    // on reading in order.
    for (int i : {30, 0, 39, 7}) {
        s->seek(at[i]);
        ASSERT_TRUE(s->next(r)) << i;
        EXPECT_EQ(r, seq[i]) << i;
        // The count follows the place in the file, not the number of reads made: after a seek to
        // at[30] and one read it is 31.
        EXPECT_EQ(s->delivered(), i + 1);
        // One record by its offset gives the same record.
        RawRecord one;
        ASSERT_TRUE(s->readRecordAt(at[i].offset(), one));
        EXPECT_EQ(one, seq[i]);
    }
    // Continuing after a seek runs on to the end with the right count.
    s->seek(at[35]);
    // Of 40 records, those with indexes 35 to 39 remain, which makes 5. The count then ends at 40
    // and agrees with the header, although next was called more often than that in this session.
    int n = 0;
    while (s->next(r)) ++n;
    EXPECT_EQ(n, 5);
    EXPECT_FALSE(s->countMismatch());
    RawRecord none;
    // An offset far past the end of the file is answered with false, not with an exception.
    EXPECT_FALSE(s->readRecordAt(1 << 30, none));
}

INSTANTIATE_TEST_SUITE_P(Variants, SessionVariant, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "New" : "Old"; });

TEST(Session, StopsWhereAnOldFileWouldRepeatItsLastRecord) {
    // The header claims more records than the chain holds: the filter would deliver the last
    // record again and again; the session stops after it and reports both numbers.
    fcw::Database db = fcw::ManyRecords(false, 3, 2);
    db.recordCount = 9;
    auto s = openBytes(fcw::Write(db).bytes);
    const auto all = readAll(*s);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2][0], manyValue(3, 1));
    EXPECT_TRUE(s->stoppedOnRepeat());
    ASSERT_TRUE(s->countMismatch());
    EXPECT_EQ(problem(*s->countMismatch()), "header says 9 records, 3 delivered");
}

TEST(Session, RefusedFilesNameTheirFault) {
    const auto good = fcw::Write(fcw::ManyRecords(true, 20, 3)).bytes;
    const auto goodOld = fcw::Write(fcw::ManyRecords(false, 20, 3)).bytes;
    // Takes the bytes by value, so each case damages its own copy and the good files stay intact.
    // Calls can be nested to change two bytes.
    auto patched = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    const auto written = fcw::Write(fcw::ManyRecords(true, 20, 3));
    // Block numbers turn into file offsets by multiplying by 128: block 10 would start at byte
    // 1280.
    const size_t firstRecord = static_cast<size_t>(written.recordBlocks[0][0]) * 128;
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        std::string message;
        FileFault fault;
    };
    // The messages are beginnings only, since the rest can hold sizes and block numbers. The cut
    // at 1000 bytes is 7 blocks and 104 bytes, so the length alone gives it away; 1024 is exactly
    // 8 blocks, so that cut shows only when something refers to a block beyond it.
    const Case cases[] = {
        {"empty", {}, "empty file", FileFault::Empty},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a First Choice database", FileFault::NotDatabase},
        {"cut in the signature",
         {good.begin(), good.begin() + 12},
         "truncated (12 bytes, the header is incomplete)",
         FileFault::Truncated},
        {"new variant cut",
         {good.begin(), good.begin() + 1024},
         "truncated (the header names block",
         FileFault::Truncated},
        {"old variant cut mid-block",
         {goodOld.begin(), goodOld.begin() + 1000},
         "truncated (1000 bytes",
         FileFault::Truncated},
        {"old variant cut at a block end",
         {goodOld.begin(), goodOld.begin() + 1024},
         "truncated (a block chain leads to block",
         FileFault::Truncated},
        {"record marker damaged", patched(good, firstRecord, 0x02), "damaged block structure", FileFault::Damaged},
        {"no records", patched(patched(good, 6, 0), 7, 0), "the database holds no records", FileFault::Empty},
    };
    for (const auto &c : cases) {
        try {
            openBytes(c.bytes, "bad.fcdb");
            // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << c.what << ": opened";
        } catch (const FileError &e) {
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for a prefix.
            EXPECT_EQ(std::string(e.what()).rfind("bad.fcdb: " + c.message, 0), 0u) << c.what << ": " << e.what();
            EXPECT_EQ(e.fault(), c.fault) << c.what;
            EXPECT_EQ(e.side(), FileSide::Input) << c.what;
            EXPECT_EQ(e.path(), "bad.fcdb") << c.what;
        }
    }
}

// A file that cannot be read or written says which side it is, what went wrong and errno, in
// the parts its message is made of.
TEST(Errors, FileErrorsCarryTheirSideFaultPathAndErrno) {
    TempDir dir;
    const std::string db = writeDatabase(dir / "a.fcdb", fcw::ManyRecords(true, 3, 2)).string();
    const std::string missing = (dir / "missing.fcdb").string(), noFolder = (dir / "no" / "out.csv").string();
    struct Case {
        std::string what;
        // Held as a function so that the failing call runs inside the try block below and not
        // while the table is built. Most capture the test's local paths by reference and must be
        // run before those go away.
        std::function<void()> fails;
        FileSide side;
        FileFault fault;
        std::string path;
        int errnum;
    };
    // The errno is 0 where the refusal comes from a comparison and not from a failed system call.
    // A folder given as input has its own fault, NotAFile, but still carries EISDIR.
    const Case cases[] = {
        {"missing input", [&] { FileBytes::open(missing); }, FileSide::Input, FileFault::Io, missing, ENOENT},
        {"folder as input", [&] { FileBytes::open(dir.path().string()); }, FileSide::Input, FileFault::NotAFile,
         dir.path().string(), EISDIR},
        {"output in a missing folder", [&] { OutputFile out(noFolder); }, FileSide::Output, FileFault::Io, noFolder,
         ENOENT},
        {"full device",
         [] {
             OutputFile out("/dev/full");
             out.write("x");
             out.commit();
         },
         FileSide::Output, FileFault::Io, "/dev/full", ENOSPC},
        {"input as output", [&] { refuseInputAsOutput(*FileBytes::open(db), db); }, FileSide::Output,
         FileFault::Refused, db, 0},
    };
    for (const Case &c : cases) {
        try {
            c.fails();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FileError &e) {
            EXPECT_EQ(e.side(), c.side) << c.what;
            EXPECT_EQ(e.fault(), c.fault) << c.what;
            EXPECT_EQ(e.path(), c.path) << c.what;
            EXPECT_EQ(e.errnum(), c.errnum) << c.what;
            EXPECT_EQ(std::string(e.what()).rfind(c.path + ": ", 0), 0u) << c.what << ": " << e.what();
            // Only Io faults have a message made wholly of the path and the system's text for
            // errno; for the others the path prefix checked above is all that is required.
            if (c.fault == FileFault::Io) {
                EXPECT_EQ(e.what(), systemMessage(c.path, c.errnum)) << c.what;
            }
        }
    }
}

TEST(Session, ALoopingBlockChainIsRefusedNotFollowedForever) {
    // Old variant: the form's first block links to itself.
    auto w = fcw::Write(fcw::ManyRecords(false, 5, 2));
    const size_t form = static_cast<size_t>(w.formBlocks[0]);
    // The link is the word at the start of a block, so writing the block's own number there makes
    // a chain of length one that never ends.
    fcw::PutWordLE(w.bytes, form * 128, static_cast<uint16_t>(form));
    try {
        openBytes(w.bytes, "loop.fcdb");
        FAIL() << "opened";
    } catch (const FileError &e) {
        EXPECT_EQ(std::string(e.what()).rfind("loop.fcdb: damaged block structure", 0), 0u) << e.what();
    }
}

TEST(Session, SessionsOnThreadsDoNotMeet) {
    // One library, one ProcBlock per file, eight files at once: each gets its own records.
    std::vector<std::vector<uint8_t>> files;
    // Variants alternate and the record counts run from 200 to 207, so records that strayed into
    // another session would show in the count.
    for (int i = 0; i < 8; ++i) files.push_back(fcw::Write(fcw::ManyRecords(i % 2 == 0, 200 + i, 3)).bytes);
    // Sized before any thread starts: each thread writes only its own element, so no lock is
    // needed as long as the vector does not grow.
    std::vector<std::vector<RawRecord>> got(files.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < files.size(); ++i)
        threads.emplace_back([&, i] {
            // The index was captured by value because the loop goes on changing its own i while
            // the threads run.
            auto s = openBytes(files[i]);
            got[i] = readAll(*s);
        });
    // All threads must be joined before their results are read, and a std::thread destroyed
    // unjoined would end the process.
    for (auto &t : threads) t.join();
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(got[i].size(), 200 + i);
        EXPECT_EQ(got[i].back()[2], manyValue(static_cast<int>(200 + i), 3));
    }
}

TEST(Pipeline, StrictRefusesACountMismatchAndWritesNothing) {
    fcw::Database db = fcw::ManyRecords(false, 3, 2);
    db.recordCount = 5;
    const auto bytes = fcw::Write(db).bytes;
    TempDir dir;
    TextDecoder dec;
    WriterOptions opt;
    {
        auto s = openBytes(bytes, "short.fcdb");
        OutputFile out((dir / "a.csv").string());
        EXPECT_THROW(exportRecords(*s, out, opt, dec, /*strict=*/true), FileError);
    }
    EXPECT_TRUE(dir.entries().empty());
    auto s = openBytes(bytes, "short.fcdb");
    OutputFile out((dir / "a.csv").string());
    const ExportResult r = exportRecords(*s, out, opt, dec, false);
    EXPECT_EQ(r.records, 3);
    ASSERT_TRUE(r.mismatch);
    EXPECT_EQ(problem(*r.mismatch), "header says 5 records, 3 delivered");
    EXPECT_EQ(r.mismatch->count, 3);
    EXPECT_EQ(r.mismatch->expected, 5);
    EXPECT_EQ(parseCsv(readText(dir / "a.csv")).size(), 4u);
}
