// encoding_bench.cpp: fcbench-encoding, the code page detector's figures. "accuracy" writes
// databases of words from Debian's word lists, in the languages each DOS code page served,
// encoded in that code page as the format stores characters (attributed characters for bytes of
// 0x80 and above), reads each back through the filter with the default encoding (auto) and
// counts the files whose every name and value reads exactly as the words written. "cost" times
// the detector's pass against an export of the same file.
#include "bench_words.h"
#include "databases.h"

#include "encoding/decoder.h"
#include "input/input.h"
#include "output/output.h"
#include "host/plugin.h"
#include "host/session.h"
#include "encoding/choice.h"
#include "encoding/database_text.h"
#include "export/pipeline.h"
#include "fcwriter.h"
#include "open/open.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using fcbench::Words;

// One generated file together with the answers it is checked against. names follows the order of
// the form items and records[r][f] the order in which values were written, so readsRight can
// compare by index. textBytes holds the same text before the two-byte storage of high characters,
// and nonAscii is counted from it.
struct Sample {
    fcw::Bytes file;
    std::vector<std::string> names;                // expected, UTF-8
    std::vector<std::vector<std::string>> records; // expected, UTF-8
    std::string textBytes;                         // names and values in the code page, a line each
    std::size_t nonAscii = 0;
};

// Turns code page text into stored text: a byte below 0x80 stays one byte, a higher one becomes
// two. "M" 0x81 "l" is thus stored as 4D 81 08 6C, and the stored length exceeds the text length
// by the number of high characters.
fcw::Bytes attributedText(const std::string &bytes) {
    fcw::Bytes out;
    for (const char ch : bytes) {
        const auto c = static_cast<uint8_t>(ch);
        if (c < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(c);
            out.push_back(0x08); // keeps its high bit
        }
    }
    return out;
}

// CP437's symbols as a US file holds them beside its numbers: a price in cents, a half, degrees.
const std::pair<const char *, const char *> kUsSymbols[] = {
    {"\xC2\xBD", "\xAB"}, {"\xC2\xBC", "\xAC"}, {"\xC2\xA2", "\x9B"},     {"\xC2\xA3", "\x9C"},
    {"\xC2\xA5", "\x9D"}, {"\xC2\xB0", "\xF8"}, {"\xC2\xB1", "\xF1"},     {"\xC2\xB2", "\xFD"},
    {"\xC2\xB5", "\xE6"}, {"\xC2\xB7", "\xFA"}, {"\xE2\x96\xA0", "\xFE"}, {"\xC2\xAB", "\xAE"},
    {"\xC2\xBB", "\xAF"}, {"\xC2\xA1", "\xAD"}, {"\xC2\xBF", "\xA8"},     {"\xC6\x92", "\x9F"}};

// A file of a few fields and 1 to 40 records: names, a line of words, a number. A quarter of the
// files are written in capitals, as many DOS databases were (a word whose capitals the code page
// lacks stays in small letters). With symbols, a third of the numbers carry one of CP437's
// symbols, as a US file's do.
Sample makeSample(const Words &words, std::mt19937 &rng, bool symbols) {
    Sample s;
    // Drawn once, so that all values of a file share the style. The order of draws from rng is
    // part of the result: adding or moving one changes the files that follow for the same seed,
    // and with them the figures.
    const bool capitals = rng() % 4 == 0;
    auto word = [&](bool capital) {
        const auto &w = words.pick(rng);
        if (capitals) return words.upper(w);
        return capital ? words.capitalised(w) : w;
    };
    fcw::Database db;
    db.newVariant = rng() % 2 == 0;
    const int fields = 4;
    for (int f = 0; f < fields; ++f) {
        // Field names take a capital first letter even in a file whose values are in capitals,
        // since they don't go through word().
        const auto &w = words.capitalised(words.pick(rng));
        s.names.push_back(w.utf8);
        s.textBytes += w.bytes + "\n";
        db.formItems.push_back(fcw::Cat({fcw::Name(w.bytes), fcw::Plain(":____")}));
    }
    const int records = 1 + static_cast<int>(rng() % 40);
    for (int r = 0; r < records; ++r) {
        std::vector<fcbench::Word> values;
        values.push_back(word(true));
        values.push_back(word(true));
        fcbench::Word line;
        // 2 to 9 words, joined below by single spaces. The two forms are built in step, so that
        // line.bytes read in the code page gives line.utf8.
        const int n = 2 + static_cast<int>(rng() % 8);
        for (int k = 0; k < n; ++k) {
            const fcbench::Word w = word(false);
            line.utf8 += (k ? " " : "") + w.utf8;
            line.bytes += (k ? " " : "") + w.bytes;
        }
        values.push_back(line);
        const std::string number = std::to_string(rng() % 100000);
        // Without symbols the second test isn't reached and draws nothing from rng.
        if (symbols && rng() % 3 == 0) {
            const auto &[utf8, byte] = kUsSymbols[rng() % std::size(kUsSymbols)];
            // The symbol goes on the same side in both forms: 250 with the cent sign after it is
            // expected as "250" C2 A2 and written as "250" 9B.
            const bool before = rng() % 2 == 0;
            values.push_back({before ? utf8 + number : number + utf8, before ? byte + number : number + byte});
        } else {
            values.push_back({number, number});
        }
        std::vector<fcw::Bytes> items;
        std::vector<std::string> expected;
        for (const auto &v : values) {
            items.push_back(attributedText(v.bytes));
            expected.push_back(v.utf8);
            s.textBytes += v.bytes + "\n";
        }
        db.records.push_back(items);
        s.records.push_back(expected);
    }
    // The cast matters where char is signed: 0x81 would compare as -127 and not be counted. Names
    // count as well as values, since the detector is given the whole file.
    for (const char c : s.textBytes) s.nonAscii += static_cast<unsigned char>(c) >= 0x80;
    s.file = fcw::Write(db).bytes;
    return s;
}

// Whether the filter and the chosen code page give back exactly the words written.
bool readsRight(const std::shared_ptr<const fcdb::FilterLibrary> &lib, const Sample &s, const std::string &encoding) {
    // The encoding chosen by the caller is passed on as already resolved, so this checks that
    // choice and doesn't make a new one. The comparison is exact and stops at the first
    // difference.
    fcdb::OpenRequest request;
    request.bytes = fcdb::FileBytes::fromBytes(std::vector<unsigned char>(s.file.begin(), s.file.end()), "sample");
    request.encoding = fcdb::EncodingOption::resolved(encoding);
    fcdb::OpenedDatabase db = fcdb::openDatabase(lib, request);
    fcdb::FilterSession &session = *db.session;
    fcdb::TextDecoder &decoder = db.decoder;
    // Must come before the loop, which indexes the session's fields by the expected count.
    if (session.fields().size() != s.names.size()) return false;
    for (std::size_t f = 0; f < s.names.size(); ++f)
        if (decoder.toUtf8(session.fields()[f].name) != s.names[f]) return false;
    fcdb::RawRecord r;
    std::size_t i = 0;
    for (; session.next(r); ++i) {
        // The record number is tested first, as records[i] would otherwise be read past its end
        // when the filter delivers more records than were written.
        if (i >= s.records.size() || r.size() != s.records[i].size()) return false;
        for (std::size_t f = 0; f < r.size(); ++f)
            if (decoder.toUtf8(r[f]) != s.records[i][f]) return false;
    }
    // Catches the opposite case, a file that ends early with each delivered record correct.
    return i == s.records.size();
}

// Counts for one language, one code page or the whole run. A file falls into either enough (20 or
// more characters outside ASCII) or few, so the two add up to files; warned and otherPage cut
// across that division.
struct Tally {
    int files = 0, enough = 0, enoughRight = 0, few = 0, fewRight = 0, warned = 0, otherPage = 0;
};

// Writes perLanguage samples for each served pair, lets the detector choose, and prints one row
// per pair, then sums per code page. With a textsDir the texts are kept there too. A missing word
// list ends the run with 1, after the rows already printed.
int accuracy(const std::string &filterPath, int perLanguage, const std::string &textsDir) {
    auto lib = fcdb::FilterLibrary::load(filterPath);
    std::ofstream manifest;
    if (!textsDir.empty()) {
        std::filesystem::create_directories(textsDir);
        manifest.open(textsDir + "/manifest.tsv");
    }
    // Runs on across languages, so that the numbered files in textsDir don't overwrite each other.
    int serial = 0;
    std::map<std::string, Tally> byPage;
    std::printf("| code page | language | files | >= 20 outside ASCII | read right | < 20 | read right | warned |"
                " other page chosen |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const auto &[page, language] : fcbench::servedLanguages()) {
        const Words words = fcbench::loadWords(language, page);
        // makeSample needs at least one word, because pick takes a remainder by the size of the
        // list.
        if (words.empty()) {
            std::fprintf(stderr, "fcbench-encoding: no words of %s in %s (is its word list installed?)\n",
                         language.c_str(), page.c_str());
            return 1;
        }
        // The seed depends on the pair alone, so adding or reordering languages leaves the other
        // rows unchanged, and a larger perLanguage extends the same series of files. std::hash may
        // give other values with another standard library, and then the samples differ.
        std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>()(page + language)));
        Tally t;
        for (int i = 0; i < perLanguage; ++i) {
            const Sample s = makeSample(words, rng, language == "en");
            const auto choice = fcdb::chooseEncoding(
                fcdb::EncodingOption(), std::span<const unsigned char>(s.file.data(), s.file.size()),
                fcdb::readHeader(std::span<const unsigned char>(s.file.data(), s.file.size())));
            const bool right = readsRight(lib, s, choice.encoding);
            ++t.files;
            if (s.nonAscii >= 20) {
                ++t.enough;
                // right adds 1 or 0.
                t.enoughRight += right;
            } else {
                ++t.few;
                t.fewRight += right;
            }
            t.warned += choice.guess->warning.has_value();
            // Setting the variable is enough, whatever its value, even an empty one.
            if (std::getenv("FCBENCH_VERBOSE") && (!right || choice.guess->warning))
                std::fprintf(stderr, "%s %s: %zu outside ASCII, read as %s%s: %s\n", page.c_str(), language.c_str(),
                             s.nonAscii, choice.encoding.c_str(), right ? "" : " WRONG",
                             choice.guess->warning.value_or("").c_str());
            // Another page counts only when the text came out wrong. Code pages share many
            // characters: 0x81 is ü in both CP437 and CP850, so a German file may read exactly
            // under either name.
            t.otherPage += choice.encoding != page && !right;
            if (manifest.is_open()) {
                const std::string base = textsDir + "/" + std::to_string(serial);
                std::ofstream(base + ".bin", std::ios::binary) << s.textBytes;
                // Names first, then values record by record, one a line: the order of textBytes,
                // so that a line of the .txt file is the expected reading of the same line in the
                // .bin file. Binary mode keeps the line ends alike.
                std::string utf8;
                for (const auto &n : s.names) utf8 += n + "\n";
                for (const auto &r : s.records)
                    for (const auto &v : r) utf8 += v + "\n";
                std::ofstream(base + ".txt", std::ios::binary) << utf8;
                // Columns: serial, code page, language, characters outside ASCII, and 1 if the
                // file read right.
                manifest << serial << '\t' << page << '\t' << language << '\t' << s.nonAscii << '\t' << (right ? 1 : 0)
                         << '\n';
            }
            ++serial;
        }
        // An empty group shows 100 % instead of dividing by zero, so read the percentage beside
        // its count. 100.0 comes first to make the division one of doubles: 57 of 60 gives 95.0.
        auto pct = [](int a, int b) { return b ? 100.0 * a / b : 100.0; };
        std::printf("| %s | %s | %d | %d | %.1f %% | %d | %.1f %% | %d | %d |\n", page.c_str(), language.c_str(),
                    t.files, t.enough, pct(t.enoughRight, t.enough), t.few, pct(t.fewRight, t.few), t.warned,
                    t.otherPage);
        Tally &p = byPage[page];
        p.files += t.files;
        p.enough += t.enough;
        p.enoughRight += t.enoughRight;
        p.few += t.few;
        p.fewRight += t.fewRight;
        p.warned += t.warned;
        p.otherPage += t.otherPage;
    }
    std::printf("\n| code page | files | >= 20 outside ASCII | read right | < 20 | read right | warned | read in "
                "another page |\n|---|---|---|---|---|---|---|---|\n");
    Tally all;
    // The map is sorted by name, so the pages come in that order and not in the order of the first
    // table.
    for (const auto &[page, t] : byPage) {
        auto pct = [](int a, int b) { return b ? 100.0 * a / b : 100.0; };
        std::printf("| %s | %d | %d | %.1f %% | %d | %.1f %% | %d | %d (%.2f %%) |\n", page.c_str(), t.files, t.enough,
                    pct(t.enoughRight, t.enough), t.few, pct(t.fewRight, t.few), t.warned, t.otherPage,
                    pct(t.otherPage, t.files));
        all.files += t.files;
        all.enough += t.enough;
        all.enoughRight += t.enoughRight;
    }
    std::printf("\nall: %d of %d files with 20 or more characters outside ASCII read right (%.2f %%)\n",
                all.enoughRight, all.enough, all.enough ? 100.0 * all.enoughRight / all.enough : 100.0);
    return 0;
}

// The median of runs, in CPU seconds of this thread: the machine may be busy with other work,
// which wall-clock times would count.
double medianSeconds(int runs, const std::function<void()> &f) {
    // This clock covers the calling thread alone; work that f handed to another thread would be
    // missing from the figure.
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double start = now();
        f();
        t.push_back(now() - start);
    }
    std::sort(t.begin(), t.end());
    // runs must be at least 1. For an odd count this is the middle value, index 10 of 21 or 3 of
    // 7; for an even count it is the upper of the two middle ones.
    return t[t.size() / 2];
}

// The detector's pass (median of 21) against an export to CSV into /dev/null (median of 7), both
// in CPU time.
void measure(const std::shared_ptr<const fcdb::FilterLibrary> &lib, const std::string &what, const std::string &page,
             const fcw::Bytes &file, std::size_t records) {
    // The copy and the header are made before timing starts, and both timed passes read the same
    // bytes in memory.
    const auto bytes = fcdb::FileBytes::fromBytes(std::vector<unsigned char>(file.begin(), file.end()), "f");
    const fcdb::HeaderFacts header = fcdb::readHeader(bytes->bytes());
    std::string chosen;
    const double detect = medianSeconds(
        21, [&] { chosen = fcdb::chooseEncoding(fcdb::EncodingOption(), bytes->bytes(), header).encoding; });
    // The time includes opening the database, which is done anew in each run because an export
    // uses up the session's records. The page is named here, not left to the detector.
    const double exported = medianSeconds(7, [&] {
        fcdb::OpenRequest request;
        request.bytes = bytes;
        request.encoding = fcdb::EncodingOption::parse(page);
        fcdb::OpenedDatabase db = fcdb::openDatabase(lib, request);
        fcdb::OutputFile out("/dev/null");
        fcdb::exportRecords(*db.session, out, fcdb::WriterOptions{}, db.decoder, false);
    });
    // The last column is the share the detector would add to an export: 2 ms against 50 ms shows
    // 4.0 %.
    std::printf("| %s (read as %s) | %.2f MB | %zu | %.2f ms | %.2f ms | %.1f %% |\n", what.c_str(), chosen.c_str(),
                static_cast<double>(file.size()) / 1e6, records, detect * 1e3, exported * 1e3,
                100.0 * detect / exported);
    // Shows each row as soon as it is measured, also when the output goes to a pipe or file.
    std::fflush(stdout);
}

int cost(const std::string &filterPath) {
    auto lib = fcdb::FilterLibrary::load(filterPath);
    std::printf("| file | size | records | detect | export (CSV) | detect / export |\n|---|---|---|---|---|---|\n");
    for (const auto &[page, language] : std::vector<std::pair<std::string, std::string>>{
             {"CP850", "fr"}, {"CP852", "pl"}, {"CP866", "ru"}, {"CP437", "de"}}) {
        const Words words = fcbench::loadWords(language, page);
        if (words.empty()) return 1;
        // Fixed, so that runs can be compared. The generator carries on from the new variant to
        // the old, so the two files of a language hold different words.
        std::mt19937 rng(7);
        for (const bool newVariant : {true, false}) {
            // Records of a dozen values of words, as many as the format's block numbers allow.
            fcw::Database db;
            db.newVariant = newVariant;
            for (int f = 0; f < 12; ++f) db.formItems.push_back(fcw::Name("Field" + std::to_string(f)));
            for (int r = 0; r < 6000; ++r) {
                std::vector<fcw::Bytes> items;
                for (int f = 0; f < 12; ++f) {
                    std::string v;
                    const int n = 1 + static_cast<int>(rng() % 3);
                    for (int k = 0; k < n; ++k) v += (k ? " " : "") + words.pick(rng).bytes;
                    items.push_back(attributedText(v));
                }
                db.records.push_back(items);
            }
            measure(lib, page + " " + language + ", " + (newVariant ? "new" : "old") + " variant", page,
                    fcw::Write(db).bytes, db.records.size());
        }
    }
    // Sparse: a word outside ASCII in every tenth record, the rest plain, so that every record
    // is read; and the plain benchmark shapes, ASCII only.
    {
        // The loop above has already loaded this list and returned if it was empty.
        const Words words = fcbench::loadWords("de", "CP437");
        std::mt19937 rng(11);
        fcw::Database db;
        for (int f = 0; f < 12; ++f) db.formItems.push_back(fcw::Name("Field" + std::to_string(f)));
        for (int r = 0; r < 20000; ++r) {
            std::vector<fcw::Bytes> items;
            // The number makes each plain value different: record 2, field 5 holds "v29".
            for (int f = 0; f < 12; ++f) items.push_back(fcw::Plain("v" + std::to_string(r * 12 + f)));
            // Replaces the fourth value in records 0, 10, 20 and so on, 2,000 of the 20,000. The
            // fixed name with 0x81, ü in CP437, ensures a character outside ASCII even if the
            // picked word has none.
            if (r % 10 == 0) items[3] = attributedText(words.pick(rng).bytes + " M\x81ller");
            db.records.push_back(items);
        }
        measure(lib, "CP437 de, sparse, new variant", "CP437", fcw::Write(db).bytes, db.records.size());
    }
    for (const auto &d : fcbench::MaximalDatabases())
        measure(lib, d.name + " (ASCII only)", "CP437", d.bytes, static_cast<std::size_t>(d.records));
    return 0;
}

} // namespace

// Returns 0 on success or for --help, 1 when a run fails, and 2 with the usage text for other
// arguments.
int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string usage = "usage: fcbench-encoding accuracy [FILES-PER-LANGUAGE [TEXTS-DIR]] | cost\n";
    std::string filter = FCFILTER_LIBRARY_PATH;
    // A non-empty FCDB_FILTER takes the place of the path set at build time.
    if (const char *env = std::getenv("FCDB_FILTER"); env && *env) filter = env;
    try {
        // 60 files per language unless told otherwise. A count that isn't a number makes std::stoi
        // throw, which ends in the handler below like a filter that fails to load with an
        // exception.
        if (!args.empty() && args[0] == "accuracy")
            return accuracy(filter, args.size() > 1 ? std::stoi(args[1]) : 60, args.size() > 2 ? args[2] : "");
        if (!args.empty() && args[0] == "cost") return cost(filter);
    } catch (const std::exception &e) {
        std::cerr << "fcbench-encoding: " << e.what() << "\n";
        return 1;
    }
    std::cout << usage;
    return args.size() == 1 && args[0] == "--help" ? 0 : 2;
}
