// databases.cpp: record contents for the two benchmark shapes, and the search for the largest
// record count (or value length) whose file still fits the format's block numbers.
#include "databases.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace fcbench {

namespace {

constexpr int kManyFields = 12;
constexpr int kWideFields = 300;
constexpr int kWideRecords = 12;
constexpr int kMaxRecords = 0x7FFF; // the header's record count is signed 16-bit

// Short values of the lengths a contact list has (names, city, state, zip, phone, dates); 82
// characters and twelve 2-byte heads, so that a record fits the 124 data bytes of one block in
// either variant.
std::string ShortValue(int r, int f) {
    static constexpr std::array<const char *, 8> kWords = {"Marion", "Quill", "Desmond",    "Okonkwo",
                                                           "Priya",  "Lucas", "Fernhollow", "Amberly"};
    std::string n = std::to_string(10000 + r % 90000);
    switch (f % kManyFields) {
    case 0: return kWords[static_cast<size_t>(r) % kWords.size()];
    case 1: return std::string(kWords[static_cast<size_t>(r + 3) % kWords.size()]) + "-" + n.substr(3);
    case 2: return "Port " + std::string(kWords[static_cast<size_t>(r + 5) % kWords.size()]).substr(0, 4);
    case 3: return "OR";
    case 4: return n;
    case 5: return "555-" + n.substr(1);
    case 6: return "#" + n;
    case 7: return "2026-12-" + n.substr(3);
    case 8: return (r % 3 == 0) ? "yes" : "no";
    case 9: return std::to_string(r % 997) + ".50";
    case 10: return "Ref " + n.substr(2);
    default: return "m" + n.substr(1, 3) + "@ex";
    }
}

// A long value of words on lines of about 60 characters, some ending in a hyphen, the last
// line without a break; valueLength bytes in all.
fcw::Bytes LongValue(int r, int f, int valueLength) {
    std::string text;
    int column = 0;
    for (int w = 0; static_cast<int>(text.size()) < valueLength; ++w) {
        std::string word = "r" + std::to_string(r + 1) + "f" + std::to_string(f + 1) + "w" + std::to_string(w);
        if (column + static_cast<int>(word.size()) > 60) {
            text += (w % 5 == 0) ? "-\r" : "\r";
            column = 0;
        } else if (column > 0) {
            text += ' ';
            ++column;
        }
        text += word;
        column += static_cast<int>(word.size());
    }
    text.resize(static_cast<size_t>(valueLength));
    if (text.back() == ' ' || text.back() == '\r' || text.back() == '-') text.back() = 'x';
    return fcw::Plain(text);
}

fcw::Database Form(bool newVariant, int fields, const char *width) {
    fcw::Database db;
    db.newVariant = newVariant;
    for (int f = 0; f < fields; ++f)
        db.formItems.push_back(fcw::Cat({fcw::Name("Field " + std::to_string(f + 1)), fcw::Plain(": __________")}));
    if (newVariant) db.columnSpec = std::vector<fcw::Bytes>(static_cast<size_t>(fields), fcw::Plain(width));
    return db;
}

// The many shape, each value's text written by encode (plain characters unless told).
fcw::Database Many(bool newVariant, int records, fcw::Bytes (*encode)(std::string_view) = fcw::Plain) {
    fcw::Database db = Form(newVariant, kManyFields, "W12");
    db.records.reserve(static_cast<size_t>(records));
    for (int r = 0; r < records; ++r) {
        std::vector<fcw::Bytes> rec;
        for (int f = 0; f < kManyFields; ++f) rec.push_back(encode(ShortValue(r, f)));
        db.records.push_back(std::move(rec));
    }
    return db;
}

// A value's text with u, a and o as attributed umlauts; every other character plain.
fcw::Bytes Umlauts(std::string_view text) {
    fcw::Bytes out;
    for (const char c : text) {
        const uint8_t umlaut = c == 'u' ? 0x81 : c == 'a' ? 0x84 : c == 'o' ? 0x94 : 0;
        const fcw::Bytes one = umlaut ? fcw::Attributed(umlaut, 0x08) : fcw::Plain(std::string(1, c));
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

fcw::Database Wide(bool newVariant, int records, int valueLength) {
    fcw::Database db = Form(newVariant, kWideFields, "W40");
    for (int r = 0; r < records; ++r) {
        std::vector<fcw::Bytes> rec;
        for (int f = 0; f < kWideFields; ++f) rec.push_back(LongValue(r, f, valueLength));
        db.records.push_back(std::move(rec));
    }
    return db;
}

int Blocks(const fcw::Bytes &bytes) { return static_cast<int>(bytes.size() / 128); }

// The largest n in [lo, hi] for which make(n) still lays out within `blocks` blocks; make(lo)
// must fit.
template <typename Make>
fcw::Bytes Largest(int lo, int hi, int blocks, Make make, int *chosen) {
    fcw::Bytes best = fcw::Write(make(lo)).bytes;
    if (Blocks(best) > blocks) throw std::logic_error("the smallest benchmark database is too large");
    *chosen = lo;
    while (lo < hi) {
        int mid = lo + (hi - lo + 1) / 2;
        fcw::Bytes bytes;
        try {
            bytes = fcw::Write(make(mid)).bytes;
        } catch (const std::invalid_argument &) {
            hi = mid - 1;
            continue;
        }
        if (Blocks(bytes) > blocks) {
            hi = mid - 1;
        } else {
            lo = mid;
            best = std::move(bytes);
            *chosen = mid;
        }
    }
    return best;
}

} // namespace

const char *ShapeName(Shape shape) { return shape == Shape::Many ? "many" : "wide"; }

BenchDatabase SizedDatabase(Shape shape, bool newVariant, int blocks) {
    BenchDatabase db;
    db.shape = shape;
    db.newVariant = newVariant;
    db.name = std::string(ShapeName(shape)) + (newVariant ? "-new" : "-old");
    if (shape == Shape::Many) {
        db.fields = kManyFields;
        db.bytes = Largest(
            1, kMaxRecords, blocks, [&](int n) { return Many(newVariant, n); }, &db.records);
    } else {
        db.fields = kWideFields;
        // Few records, whatever the size: the value length grows with the file. Record items
        // hold at most 32767 bytes; values stay well below that.
        db.records = blocks >= 8192 ? kWideRecords : 3;
        int length = 0;
        db.bytes = Largest(
            1, 4000, blocks, [&](int n) { return Wide(newVariant, db.records, n); }, &length);
    }
    return db;
}

BenchDatabase OneRecordDatabase(bool newVariant) {
    BenchDatabase db;
    db.shape = Shape::Many;
    db.newVariant = newVariant;
    db.name = std::string("one-") + (newVariant ? "new" : "old");
    db.records = 1;
    db.fields = kManyFields;
    db.bytes = fcw::Write(Many(newVariant, 1)).bytes;
    return db;
}

BenchDatabase MaximalDatabase(Shape shape, bool newVariant) { return SizedDatabase(shape, newVariant, 32768); }

BenchDatabase AccentedDatabase(bool newVariant) {
    BenchDatabase db;
    db.shape = Shape::Many;
    db.newVariant = newVariant;
    db.name = std::string("accented-") + (newVariant ? "new" : "old");
    db.fields = kManyFields;
    db.bytes = Largest(
        1, kMaxRecords, 32768, [&](int n) { return Many(newVariant, n, Umlauts); }, &db.records);
    return db;
}

std::vector<BenchDatabase> MaximalDatabases() {
    std::vector<BenchDatabase> all;
    for (Shape shape : {Shape::Many, Shape::Wide})
        for (bool newVariant : {true, false}) all.push_back(MaximalDatabase(shape, newVariant));
    return all;
}

} // namespace fcbench
