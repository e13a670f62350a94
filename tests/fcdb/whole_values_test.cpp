// whole_values_test.cpp: every character of every value, as the open service's sessions deliver
// it with line breaks joined and kept, read in file order and again by position; and the reader
// of values from the file, checked against the filter's own text, which must be its first 1,024
// characters with lines joined, and the same joined again from the kept lines.
#include "host/session.h"
#include "checks/session_checks.h"
#include "fcwriter.h"
#include "filter_library.h"
#include "generators.h"
#include "open/open.h"
#include "value_cases.h"
#include "crafted_cases.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace fcdb;
using namespace fcdbtest;

namespace {

OpenedDatabase openBytes(const fcw::Bytes &bytes, LineBreaks breaks, bool displayText = false) {
    OpenRequest request;
    request.bytes = FileBytes::fromBytes({bytes.begin(), bytes.end()}, "t.fcdb");
    request.lineBreaks = breaks;
    request.displayText = displayText;
    return openDatabase(library(), request);
}

// Every record in file order, and the position each was read from.
std::vector<RawRecord> readAll(FilterSession &s, std::vector<Position> *positions = nullptr) {
    std::vector<RawRecord> all;
    RawRecord r;
    for (;;) {
        const Position p = s.tell();
        if (!s.next(r)) break;
        if (positions) positions->push_back(p);
        all.push_back(r);
    }
    return all;
}

// Kept lines joined as the filter joins them: a line break is a space, or nothing after a hyphen.
std::string joinLines(const std::string &kept) {
    std::string out;
    for (const char c : kept) {
        if (c != '\n')
            out += c;
        else if (out.empty() || out.back() != '-')
            out += ' ';
    }
    return out;
}

} // namespace

TEST(WholeValues, EveryCharacterWithLineBreaksJoinedOrKept) {
    const std::vector<fcw::ValueCase> cases = fcw::ValueCases();
    for (bool newVariant : {true, false}) {
        const fcw::Bytes file = fcw::Write(fcw::ValueCaseDatabase(newVariant)).bytes;
        for (LineBreaks breaks : {LineBreaks::Join, LineBreaks::Keep}) {
            OpenedDatabase db = openBytes(file, breaks);
            std::vector<Position> positions;
            const std::vector<RawRecord> records = readAll(*db.session, &positions);
            ASSERT_EQ(records.size(), cases.size());
            EXPECT_TRUE(sessionWarnings(*db.session).empty());
            for (std::size_t i = 0; i < cases.size(); ++i) {
                const std::string &expected = breaks == LineBreaks::Keep ? cases[i].kept : cases[i].joined;
                EXPECT_EQ(records[i][0], cases[i].name);
                EXPECT_EQ(records[i][1], expected)
                    << cases[i].name << " new " << newVariant << " " << lineBreaksName(breaks);
            }
            // Read again by position, as the pager and Python's records() read.
            for (std::size_t i = cases.size(); i-- > 0;) {
                RawRecord again;
                ASSERT_TRUE(db.session->readRecordAt(positions[i].offset(), again));
                EXPECT_EQ(again, records[i]) << cases[i].name;
            }
            // A second session over the same source reads alike.
            auto second = db.reopen();
            EXPECT_EQ(readAll(*second), records);
        }
        // The filter's own text, as fcdb show and trace give it: the joined value's first 1,024
        // characters.
        OpenedDatabase shown = openBytes(file, LineBreaks::Keep, /*displayText=*/true);
        const std::vector<RawRecord> records = readAll(*shown.session);
        ASSERT_EQ(records.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(records[i][1], cases[i].joined.substr(0, kValueLimit)) << cases[i].name;
    }
}

// The reader of values from the file follows the filter wherever the filter's text is whole, and
// its kept lines joined again are that text: over the generated databases and the hand-made worst
// cases, damaged ones among them.
TEST(WholeValues, ValuesReadFromTheFileFollowTheFiltersText) {
    std::vector<std::pair<std::string, fcw::Bytes>> files;
    for (bool nv : {true, false}) {
        const std::string v = nv ? " new" : " old";
        files.emplace_back("contacts" + v, fcw::Write(fcw::ContactList(nv)).bytes);
        files.emplace_back("many" + v, fcw::Write(fcw::ManyRecords(nv, 300, 7)).bytes);
        files.emplace_back("wide" + v, fcw::Write(fcw::WideRecords(nv, 3, 20, 1100)).bytes);
    }
    for (const auto &c : fuzzhost::CraftedCases()) files.emplace_back(c.name, fcw::Bytes(c.file.begin(), c.file.end()));
    int compared = 0;
    for (const auto &[name, bytes] : files) {
        std::optional<OpenedDatabase> shown, whole, kept;
        try {
            shown.emplace(openBytes(bytes, LineBreaks::Join, true));
            whole.emplace(openBytes(bytes, LineBreaks::Join));
            kept.emplace(openBytes(bytes, LineBreaks::Keep));
        } catch (const FileError &) {
            continue; // refused by the filter
        }
        RawRecord a, b, k;
        for (int n = 0; n < 2000; ++n) {
            bool gotA = false, gotB = false, gotK = false;
            try {
                gotA = shown->session->next(a);
                gotB = whole->session->next(b);
                gotK = kept->session->next(k);
            } catch (const FileError &) {
                break;
            }
            ASSERT_EQ(gotA, gotB) << name;
            ASSERT_EQ(gotA, gotK) << name;
            if (!gotA) break;
            ASSERT_EQ(a.size(), b.size()) << name;
            ASSERT_EQ(a.size(), k.size()) << name;
            for (std::size_t f = 0; f < a.size(); ++f) {
                if (a[f].size() < kValueLimit)
                    EXPECT_EQ(b[f], a[f]) << name << " field " << f;
                else
                    EXPECT_EQ(b[f].substr(0, kValueLimit), a[f]) << name << " field " << f;
                // Kept lines joined again are the joined value, where no control character
                // (which joined lines drop) stands in it.
                const bool control = std::any_of(
                    k[f].begin(), k[f].end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; });
                if (!control) {
                    EXPECT_EQ(joinLines(k[f]), b[f]) << name << " field " << f;
                }
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 1000);
}
