// score.cpp: one damaged file's rows held against the records they name.
#include "score.h"

#include "fcformat.h"

#include <map>
#include <set>

namespace fcrecbench {

void Tally::add(const Tally &o) {
    files += o.files;
    untouched += o.untouched;
    delivered += o.delivered;
    intact += o.intact;
    found += o.found;
    partial += o.partial;
    notRecords += o.notRecords;
    glued += o.glued;
    deletedNotFound += o.deletedNotFound;
    foundWrong += o.foundWrong;
    duplicates += o.duplicates;
    reportMismatch += o.reportMismatch;
    failures += o.failures;
    gluedFound += o.gluedFound;
    nothing += o.nothing;
}

namespace {

// The block numbers index touched directly, so it must cover every block a record lists. One
// touched block is enough to take the record out of the recall count.
bool Untouched(const std::vector<int> &blocks, const std::vector<bool> &touched) {
    for (int b : blocks)
        if (touched[static_cast<size_t>(b)]) return false;
    return true;
}

// Equal to the record's export; for a partial row, empty values stand for the unreadable ones.
bool Matches(const Values &row, const Values &record, bool partial) {
    // With partial set, {"A", ""} matches {"A", "B"}, but {"A", "C"} does not: an empty value is
    // excused, a different one never is.
    if (row.size() != record.size()) return false;
    for (size_t f = 0; f < row.size(); ++f)
        if (row[f] != record[f] && !(partial && row[f].empty())) return false;
    return true;
}

} // namespace

namespace {

std::string Shown(const std::string &v, size_t from = 0) {
    // Keeps up to 20 characters of context before from: from 50 gives start 30, so characters 30
    // to 89 are shown, with dots on each side that was cut. from must not exceed the length of v,
    // or substr throws.
    size_t start = from > 20 ? from - 20 : 0;
    std::string out = (start > 0 ? "..." : "") + v.substr(start, 60) + (v.size() > start + 60 ? "..." : "");
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return out;
}

// Where a row departs from the record it names (a partial row's empty values stand for the
// unreadable ones).
std::string Difference(const Values &row, const Values &record, bool partial) {
    if (row.size() != record.size())
        return std::to_string(row.size()) + " values, the record has " + std::to_string(record.size());
    for (size_t f = 0; f < row.size(); ++f) {
        if (row[f] == record[f] || (partial && row[f].empty())) continue;
        // When one text is a prefix of the other, at stops at the shorter length: "AB" against
        // "ABC" differs at character 2.
        size_t at = 0;
        while (at < row[f].size() && at < record[f].size() && row[f][at] == record[f][at]) ++at;
        return "field " + std::to_string(f) + " differs at character " + std::to_string(at) + ": \"" +
               Shown(row[f], at) + "\", not \"" + Shown(record[f], at) + "\"";
    }
    return "equal";
}

std::string Beginning(const Values &row) {
    std::string out = std::to_string(row.size()) + " values:";
    // The cut to 24 characters also drops the trailing dots Shown adds to a long value.
    for (size_t f = 0; f < row.size() && f < 4; ++f) out += " \"" + Shown(row[f]).substr(0, 24) + "\"";
    return out;
}

} // namespace

bool Score(const Sample &s, const Expected &e, const Damaged &d, const Outcome &o, Tally &t,
           std::vector<std::string> *findings) {
    auto note = [&](const Row &row, const std::string &what) {
        if (findings) findings->push_back(row.status + " row (block " + std::to_string(row.block) + "): " + what);
    };
    Tally mine;
    mine.files = 1;
    if (!o.failure.empty()) ++mine.failures;
    if (o.reportMismatch) ++mine.reportMismatch;
    std::vector<int> deliveredTimes(e.live.size(), 0);
    // First block -> (deleted, index), of the records whose first block still lies where it did:
    // the report's block numbers of moved records are the damaged file's, and would name others.
    std::map<int, std::pair<bool, int>> firstBlocks;
    auto unmoved = [&](int block) {
        return d.blockAt[static_cast<size_t>(block)] == static_cast<int32_t>(block) * FC_BLOCK_SIZE;
    };
    for (size_t r = 0; r < s.written.recordBlocks.size(); ++r)
        if (unmoved(s.written.recordBlocks[r].front()))
            firstBlocks[s.written.recordBlocks[r].front()] = {false, static_cast<int>(r)};
    for (size_t r = 0; r < s.written.deletedBlocks.size(); ++r)
        if (unmoved(s.written.deletedBlocks[r].front()))
            firstBlocks[s.written.deletedBlocks[r].front()] = {true, static_cast<int>(r)};
    // Live records without a tag (all their values empty): a row equal to one is the first of
    // them not yet delivered.
    std::map<Values, std::vector<size_t>> untagged;
    for (size_t r = 0; r < e.live.size(); ++r) {
        bool tagged = false;
        for (const std::string &v : e.live[r]) tagged = tagged || ParseTag(v).valid;
        if (!tagged) untagged[e.live[r]].push_back(r);
    }

    for (const Row &row : o.rows) {
        bool partial = row.status == "partial", found = row.status == "found";
        if (partial)
            ++mine.partial;
        else if (found)
            ++mine.found;
        else
            ++mine.intact;

        // The records the row's values name.
        std::set<std::pair<bool, int>> named;
        for (const std::string &v : row.values) {
            Tag tag = ParseTag(v);
            if (tag.valid) named.insert({tag.deleted, tag.record});
        }
        // And the record whose first block the report names: a partial row may have lost every
        // value, and a row whose values name one record while it starts at another's first
        // block is glued too.
        if (auto it = firstBlocks.find(row.block); it != firstBlocks.end()) named.insert(it->second);
        if (named.empty()) {
            if (auto it = untagged.find(row.values); it != untagged.end()) {
                size_t pick = it->second.front();
                for (size_t r : it->second)
                    if (deliveredTimes[r] == 0) {
                        pick = r;
                        break;
                    }
                named.insert({false, static_cast<int>(pick)});
            }
        }
        if (named.size() > 1) {
            ++mine.glued;
            if (found) ++mine.gluedFound;
            std::string names;
            for (auto [isDeleted, index] : named) names += std::string(isDeleted ? " D" : " R") + std::to_string(index);
            note(row, "glued from" + names);
            continue;
        }
        const Values *record = nullptr;
        bool deleted = false;
        if (named.size() == 1) {
            auto [isDeleted, index] = *named.begin();
            const std::vector<Values> &pool = isDeleted ? e.deleted : e.live;
            if (index < static_cast<int>(pool.size())) record = &pool[static_cast<size_t>(index)];
            deleted = isDeleted;
        }
        bool matches = record && Matches(row.values, *record, partial);
        std::string which =
            record ? std::string(deleted ? "deleted record " : "record ") + std::to_string(named.begin()->second)
                   : "no record, " + Beginning(row.values);
        if (deleted && !found) {
            ++mine.deletedNotFound;
            note(row, which);
        } else if (!matches && !found) {
            ++mine.notRecords;
            note(row, which + (record ? ": " + Difference(row.values, *record, partial) : ""));
        } else if (!matches && found) {
            ++mine.foundWrong;
            note(row, which + (record ? ": " + Difference(row.values, *record, partial) : ""));
        }
        if (record && !deleted && Matches(row.values, *record, false)) {
            size_t index = static_cast<size_t>(record - e.live.data());
            if (++deliveredTimes[index] == 2) ++mine.duplicates;
        }
    }

    const auto &blocks = s.written.recordBlocks;
    for (size_t r = 0; r < blocks.size() && r < e.live.size(); ++r) {
        if (!Untouched(blocks[r], d.touched)) continue;
        ++mine.untouched;
        if (deliveredTimes[r] > 0)
            ++mine.delivered;
        else if (findings)
            findings->push_back("record " + std::to_string(r) + " (first block " + std::to_string(blocks[r].front()) +
                                ") is untouched but not delivered");
    }
    if (mine.untouched > 0 && o.rows.empty()) ++mine.nothing;
    t.add(mine);
    return mine.precisionErrors() == 0 && mine.delivered == mine.untouched;
}

} // namespace fcrecbench
