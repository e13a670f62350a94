// e2e_docs_test.cpp: the installed man pages and bash completion against the installed fcdb:
// a page for fcdb and for every command it lists, each rendering with man -l and naming every
// option the command's --help lists; completion of commands, options, formats and code pages.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

using namespace fcdbtest;

namespace {

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The commands "fcdb --help" lists.
std::vector<std::string> commands() {
    std::vector<std::string> names;
    bool inList = false;
    static const std::regex entry(R"(^  ([a-z][-a-z]*)\s)");
    for (const auto &l : lines(run({fcdbPath(), "--help"}).out)) {
        std::smatch m;
        if (l.rfind("Subcommands:", 0) == 0)
            inList = true;
        else if (inList && std::regex_search(l, m, entry))
            names.push_back(m[1]);
    }
    return names;
}

// The options a --help lists, as the man pages write them: "-o, --output" or "--json".
std::vector<std::string> options(const std::vector<std::string> &helpArgs) {
    std::vector<std::string> found;
    static const std::regex entry(R"(^  (-[-a-z0-9]*)(,(--[-a-z0-9]*))?)");
    for (const auto &l : lines(run(helpArgs).out)) {
        std::smatch m;
        if (std::regex_search(l, m, entry)) found.push_back(m[3].matched ? m[1].str() + ", " + m[3].str() : m[1].str());
    }
    return found;
}

std::vector<std::string> complete(const std::vector<std::string> &words) {
    std::vector<std::string> args = {"bash",
                                     "--norc",
                                     "--noprofile",
                                     "-c",
                                     "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _fcdb; "
                                     "printf '%s\\n' \"${COMPREPLY[@]}\"",
                                     "completion",
                                     FCDB_INSTALLED_COMPLETION,
                                     fcdbPath()};
    args.insert(args.end(), words.begin(), words.end());
    const auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto out = lines(r.out);
    std::erase(out, "");
    return out;
}

// Whether text names option as a word of its own ("--bom" is not named by "--bomb").
bool names(const std::string &text, const std::string &option) {
    auto partOfName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (std::size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
        const std::size_t end = at + option.size();
        if ((at == 0 || !partOfName(text[at - 1])) && (end == text.size() || !partOfName(text[end]))) return true;
    }
    return false;
}

bool has(const std::vector<std::string> &list, const std::string &item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

TEST(ManPages, EveryCommandHasAPageThatRendersAndNamesEachOption) {
    const auto cmds = commands();
    ASSERT_GE(cmds.size(), 5u);
    std::vector<std::string> pages = {"fcdb"};
    for (const auto &c : cmds) pages.push_back("fcdb-" + c);
    for (const auto &page : pages) {
        SCOPED_TRACE(page);
        const std::string path = std::string(FCDB_INSTALLED_MAN1) + "/" + page + ".1";
        ASSERT_TRUE(fs::exists(path));
        // Wide enough that no line is broken, so no option is hyphenated apart.
        const auto r = run({"/usr/bin/env", "MANWIDTH=1000", "man", "-l", path});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("NAME\n       " + page + " - "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("SYNOPSIS"), std::string::npos);
        std::vector<std::string> help = {fcdbPath()};
        if (page != "fcdb") help.push_back(page.substr(5));
        help.push_back("--help");
        const auto listed = options(help);
        EXPECT_TRUE(has(listed, "-h, --help"));
        for (const auto &option : listed) EXPECT_TRUE(names(r.out, option)) << option;
        if (page == "fcdb") {
            for (const auto &c : cmds) EXPECT_NE(r.out.find("fcdb-" + c + "(1)"), std::string::npos) << c;
        }
    }
}

TEST(BashCompletion, CompletesCommandsOptionsFormatsAndCodePages) {
    const auto cmds = complete({""});
    EXPECT_EQ(cmds, commands());
    EXPECT_EQ(complete({"ex"}), std::vector<std::string>{"export"});
    EXPECT_EQ(complete({"--encoding", "CP86"}),
              (std::vector<std::string>{"CP860", "CP861", "CP862", "CP863", "CP864", "CP865", "CP866", "CP869"}));
    EXPECT_EQ(complete({"export", "x", "--encoding", "a"}), std::vector<std::string>{"auto"});
    // Every option of every command, and the global ones after the command.
    for (const auto &c : cmds) {
        const auto offered = complete({c, "file", "-"});
        for (const auto &option : options({fcdbPath(), c, "--help"}))
            for (const auto &name : {option.substr(0, option.find(',')), option.substr(option.rfind(' ') + 1)})
                EXPECT_TRUE(has(offered, name)) << c << " " << name;
        EXPECT_TRUE(has(offered, "--encoding")) << c;
    }
    // The formats are the ones export knows: each is accepted.
    const auto formats = complete({"export", "file", "-f", ""});
    EXPECT_TRUE(has(formats, "csv") && has(formats, "tsv") && has(formats, "sqlite")) << formats.size();
    TempDir dir;
    for (const auto &f : formats) {
        const auto r = run({fcdbPath(), "export", (dir / "none.fcdb").string(), "-f", f, "-o", (dir / "out").string()});
        EXPECT_EQ(r.err.find("unknown format"), std::string::npos) << f << ": " << r.err;
        EXPECT_NE(r.err.find("none.fcdb: No such file or directory"), std::string::npos) << f << ": " << r.err;
    }
    EXPECT_EQ(complete({"export", "x", "--line-end", ""}), (std::vector<std::string>{"crlf", "lf"}));
    EXPECT_EQ(complete({"-q", "info", "x", "--js"}), std::vector<std::string>{"--json"});
}

// Completion as a user sees it: an interactive bash on a terminal, the word typed, then Tab. A
// folder whose name has a space, in a word opened with a quote, stays inside the quote
// ("tree/sp ace/, not "tree/sp ace"/); a file in it closes the quote; unquoted, the space is
// escaped. Options and -o complete the same way.
TEST(BashCompletion, QuotedAndEscapedNamesWithASpaceCompleteAsTheShellReadsThem) {
    TempDir dir;
    fs::create_directories(dir / "tree" / "sp ace");
    writeBytes(dir / "tree" / "sp ace" / "f 1.fcdb", {'x'});
    const std::string driver = R"(
import os, pty, select, sys, time
work, completion, bindir = sys.argv[1:4]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(work)
    os.environ.update(PS1="$ ", TERM="dumb", PATH=bindir + ":" + os.environ["PATH"])
    os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
def last_line(out):
    shown = out.decode(errors="replace").replace("\r", "").splitlines()
    shown = shown[-1] if shown else ""
    return shown[2:] if shown.startswith("$ ") else shown
def read_until(done, seconds):
    out, end = b"", time.time() + seconds
    while time.time() < end and not done(out):
        if select.select([fd], [], [], 0.05)[0]:
            try:
                out += os.read(fd, 4096)
            except OSError:
                break
    return out
os.write(fd, ("bind 'set bell-style none'; source '" + completion + "'; echo sourced\n").encode())
read_until(lambda out: b"sourced\r\n$ " in out, 20)
# Pairs of what is typed and what the line should become: wait for it (a loaded machine is slow),
# then print what the line shows.
pairs = sys.argv[4:]
for typed, wanted in zip(pairs[0::2], pairs[1::2]):
    os.write(fd, typed.encode() + b"\t")
    print(last_line(read_until(lambda out: last_line(out) == wanted, 20)))
    os.write(fd, b"\x15")  # the line is erased for the next one
    read_until(lambda out: out.endswith(b"$ ") or b"\x1b" in out, 2)
os.write(fd, b"exit\n")
)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fcdb info \"tree/sp", "fcdb info \"tree/sp ace/"},
        {"fcdb info 'tree/sp", "fcdb info 'tree/sp ace/"},
        {"fcdb info tree/sp", "fcdb info tree/sp\\ ace/"},
        {"fcdb info \"tree/sp ace/f", "fcdb info \"tree/sp ace/f 1.fcdb\" "},
        {"fcdb info tree/sp\\ ace/f", "fcdb info tree/sp\\ ace/f\\ 1.fcdb "},
        {"fcdb convert x --to \"tree/sp", "fcdb convert x --to \"tree/sp ace/"},
        {"fcdb export x -o \"tree/sp", "fcdb export x -o \"tree/sp ace/"},
        {"fcdb export x --line-e", "fcdb export x --line-end "},
    };
    std::vector<std::string> args = {"/usr/bin/python3",
                                     "-c",
                                     driver,
                                     dir.path().string(),
                                     FCDB_INSTALLED_COMPLETION,
                                     fs::path(fcdbPath()).parent_path().string()};
    for (const auto &c : cases) {
        args.push_back(c.first);
        args.push_back(c.second);
    }
    const auto r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto got = lines(r.out);
    ASSERT_GE(got.size(), cases.size()) << r.out;
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].second) << cases[i].first;
}
