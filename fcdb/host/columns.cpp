// columns.cpp: unique column names from field names, and which fields an export keeps.
#include "host/columns.h"

#include "encoding/decoder.h"
#include "host/session.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace fcdb {

namespace {

std::string folded(const std::string &s) {
    std::string f = s;
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return std::tolower(c); });
    return f;
}

// A form item without a marked name gives the field the item's last character, nearly always
// the underscores, dots or dashes that draw the field's space: that is no name a user gave.
bool namesNothing(const std::string &name) { return name.find_first_not_of("_.- ") == std::string::npos; }

} // namespace

std::vector<std::string> columnNames(const std::vector<std::string> &fieldNames) {
    std::vector<std::string> base;
    base.reserve(fieldNames.size());
    for (std::size_t i = 0; i < fieldNames.size(); ++i)
        base.push_back(namesNothing(fieldNames[i]) ? "Field " + std::to_string(i + 1) : fieldNames[i]);

    // A name given by the file keeps its place over a generated one: "City 2" from the file is
    // never renamed because an earlier "City" repeated.
    std::unordered_set<std::string> given;
    for (const auto &n : base) given.insert(folded(n));

    std::unordered_set<std::string> taken;
    std::vector<std::string> out;
    out.reserve(base.size());
    for (const auto &n : base) {
        if (taken.insert(folded(n)).second) {
            out.push_back(n);
            continue;
        }
        for (int k = 2;; ++k) {
            std::string candidate = n + " " + std::to_string(k);
            const std::string key = folded(candidate);
            if (!given.count(key) && taken.insert(key).second) {
                out.push_back(candidate);
                break;
            }
        }
    }
    return out;
}

ColumnChoice chooseColumns(FilterSession &session, bool keepAll) {
    const auto &fields = session.fields();
    ColumnChoice choice;
    std::vector<std::size_t> unnamed;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (namesNothing(fields[i].name)) unnamed.push_back(i);
    if (keepAll || unnamed.empty()) {
        choice.kept.resize(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) choice.kept[i] = i;
        return choice;
    }
    std::vector<char> filled(fields.size(), 0);
    RecordText record;
    // Only the unnamed fields not yet seen filled are looked at in each record.
    while (!unnamed.empty() && session.next(record)) {
        std::erase_if(unnamed, [&](std::size_t i) {
            if (i >= record.size() || record[i].empty()) return false;
            filled[i] = 1;
            return true;
        });
    }
    session.rewind();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (namesNothing(fields[i].name) && !filled[i])
            ++choice.leftOut;
        else
            choice.kept.push_back(i);
    }
    return choice;
}

std::optional<Problem> leftOutWarning(const ColumnChoice &choice) {
    if (choice.leftOut == 0) return std::nullopt;
    return Problem{.kind = ProblemKind::FieldsLeftOut, .count = static_cast<long>(choice.leftOut)};
}

void keepChosen(std::vector<std::string> &record, const ColumnChoice &choice) {
    if (choice.leftOut == 0) return;
    std::size_t out = 0;
    for (const std::size_t i : choice.kept) {
        if (i >= record.size()) break;
        if (out != i) record[out] = std::move(record[i]); // kept is ascending: out <= i
        ++out;
    }
    record.resize(out);
}

std::vector<ColumnGuess> inferColumnTypes(FilterSession &session, TextDecoder &decoder, const ColumnChoice &choice,
                                          TypeOptions options) {
    std::vector<ColumnInference> columns(choice.kept.size(), ColumnInference(options));
    RecordText record;
    std::string utf8;
    while (session.next(record)) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::size_t i = choice.kept[c];
            const std::string_view value = i < record.size() ? record[i] : std::string_view();
            if (isAscii(value)) {
                columns[c].add(value); // its own UTF-8 in every code page
            } else {
                utf8.clear();
                decoder.appendUtf8(utf8, value);
                columns[c].add(utf8);
            }
        }
    }
    session.rewind();
    std::vector<ColumnGuess> guesses;
    for (const ColumnInference &c : columns) guesses.push_back(c.guess());
    return guesses;
}

} // namespace fcdb
