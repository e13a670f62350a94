// corpus.cpp: random databases with tagged values for the recovery benchmark.
#include "corpus.h"

namespace fcrecbench {

namespace {

// Draws pseudo-random numbers from one 64-bit state, builds a sample database from them for the
// writer, and reads the tag back out of a delivered value. The state steps by a fixed odd constant
// and Mix scrambles each step into a number. MakeSample takes its draws from a single Random, so
// adding, dropping or moving a draw changes what the later ones give for the same seed.
uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

Random::Random(uint64_t seed) : state_(Mix(seed + 0x9E3779B97F4A7C15ull)) {}

uint64_t Random::next() { return Mix(state_ += 0x9E3779B97F4A7C15ull); }

// Needs hi >= lo, since hi = lo - 1 would divide by zero. Both ends can come out: between(0, 19)
// is 0 plus next() modulo 20.
int Random::between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }

// The top 53 bits fill a double exactly, giving a value from 0 up to but not including 1, so p = 0
// never succeeds and p = 1 always does.
bool Random::chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }

namespace {

constexpr const char *kWords[] = {"north", "ledger", "Oakham", "paid",  "42",     "tin",    "Mwangi",
                                  "quay",  "sold",   "Vrede",  "ivory", "Brandt", "cellar", "7b"};

// A value of about `length` characters after its tag: words, some line breaks (a few after a
// hyphen, which joins the words), now and then a highlighted character.
fcw::Bytes Value(Random &rnd, const std::string &tag, int length) {
    // The tag goes in whole even when it is longer than length: length 3 with the tag R12.3 gives
    // just the tag. The last word may also run past length.
    fcw::Bytes out = fcw::Plain(tag);
    int column = static_cast<int>(tag.size());
    while (static_cast<int>(out.size()) < length) {
        int choice = rnd.between(0, 19);
        if (choice == 0 && column > 30) {
            out.push_back(13);
            column = 0;
        } else if (choice == 1 && column > 30) {
            out.insert(out.end(), {'-', 13});
            column = 0;
        } else if (choice == 2) {
            fcw::Bytes mark = fcw::Attributed(0xC1, 0x08); // a highlighted character kept as 0xC1
            out.insert(out.end(), mark.begin(), mark.end());
        } else {
            // The column starts at the tag's size, so a first word such as 42 is parted from the
            // field number by a space and cannot lengthen it.
            if (column > 0) out.push_back(' ');
            const char *w = kWords[rnd.between(0, static_cast<int>(std::size(kWords)) - 1)];
            fcw::Bytes word = fcw::Plain(w);
            out.insert(out.end(), word.begin(), word.end());
            column += 1 + static_cast<int>(word.size());
        }
    }
    return out;
}

int ValueLength(Random &rnd) {
    int kind = rnd.between(0, 99);
    if (kind < 70) return rnd.between(1, 20);
    if (kind < 95) return rnd.between(20, 120);
    return rnd.between(200, 900);
}

std::vector<fcw::Bytes> Record(Random &rnd, char kind, int r, int fields, double emptyShare = 0) {
    std::vector<fcw::Bytes> items;
    // The share is tested first, so a shape without empty records spends no draw here.
    if (emptyShare > 0 && r > 0 && rnd.chance(emptyShare)) return std::vector<fcw::Bytes>(static_cast<size_t>(fields));
    for (int f = 0; f < fields; ++f)
        items.push_back(Value(rnd, kind + std::to_string(r) + "." + std::to_string(f), ValueLength(rnd)));
    return items;
}

} // namespace

Sample MakeSample(bool newVariant, uint64_t seed, const Shape &shape) {
    Random rnd(seed * 0x2545F4914F6CDD1Dull + (newVariant ? 1 : 2));
    Sample s;
    s.newVariant = newVariant;
    s.fields = rnd.between(1, 16);
    // Replaces the count after it was drawn, so fixing it does not shift the draws that come next.
    if (shape.fields > 0) s.fields = shape.fields;
    fcw::Database db;
    db.newVariant = newVariant;
    for (int f = 0; f < s.fields; ++f)
        db.formItems.push_back(fcw::Cat({fcw::Name("Field " + std::to_string(f + 1)), fcw::Plain(": ______")}));
    if (newVariant && rnd.chance(0.5))
        db.columnSpec = std::vector<fcw::Bytes>(static_cast<size_t>(s.fields), fcw::Plain("W12"));
    int records = rnd.between(1, 120);
    for (int r = 0; r < records; ++r) db.records.push_back(Record(rnd, shape.liveTag, r, s.fields, shape.emptyShare));
    int loose = rnd.between(0, 3);
    for (int i = 0; i < loose; ++i) db.looseBlocks.push_back(0);
    if (!newVariant) {
        db.shuffleSeed = static_cast<uint32_t>(rnd.next() | 1);
        s.deleted = rnd.between(0, records / 8 + 1);
        for (int d = 0; d < s.deleted; ++d)
            db.deletedRecords.push_back(
                {Record(rnd, shape.deletedTag, d, s.fields), static_cast<size_t>(rnd.between(0, records))});
    }
    s.written = fcw::Write(db);
    s.database = std::move(db);
    return s;
}

fcw::Bytes DeletedAsLive(const Sample &s) {
    fcw::Database db;
    db.newVariant = false;
    db.formItems = s.database.formItems;
    for (const fcw::DeletedRecord &d : s.database.deletedRecords) db.records.push_back(d.items);
    return fcw::Write(db).bytes;
}

Tag ParseTag(const std::string &value) {
    Tag t;
    if (value.size() < 4 || (value[0] != 'R' && value[0] != 'D')) return t;
    size_t i = 1;
    // Stops after six digits, so the value always fits an int. A seventh digit then stands where
    // the dot must be, or right after the field number, and the tag is refused either way. Fails
    // when there is no digit.
    auto number = [&](int &out) {
        size_t start = i;
        long n = 0;
        while (i < value.size() && value[i] >= '0' && value[i] <= '9' && i - start < 6) n = n * 10 + (value[i++] - '0');
        out = static_cast<int>(n);
        return i > start;
    };
    if (!number(t.record) || i >= value.size() || value[i++] != '.' || !number(t.field)) return t;
    if (i < value.size() && value[i] >= '0' && value[i] <= '9') return t;
    t.valid = true;
    t.deleted = value[0] == 'D';
    return t;
}

} // namespace fcrecbench
