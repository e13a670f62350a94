// Write(): checks a Database against what its variant can express, frames its items, lays
// out the blocks and fills in the header of block 0.
#include <stdexcept>
#include <string>

#include "items.h"
#include "layout.h"

namespace fcw {

namespace {

constexpr char kSignature[] = "GERBILDB";
constexpr uint16_t kNone = 0xFFFF;

uint16_t Word(int16_t v) { return static_cast<uint16_t>(v); }

void CheckApplies(const Database &db) {
    if (db.newVariant) {
        if (db.firstRecordBlock)
            throw std::invalid_argument("firstRecordBlock is an old-variant header field");
        if (db.shuffleSeed != 0)
            throw std::invalid_argument("new-variant runs are consecutive blocks; shuffleSeed is old-variant only");
    } else {
        if (db.columnSpec) throw std::invalid_argument("the old variant has no column-spec object");
        if (db.lastBlock || db.specBlock || db.fieldCount)
            throw std::invalid_argument("lastBlock, specBlock and fieldCount are new-variant header fields");
    }
    if (!db.recordCount && db.records.size() > 0x7FFF)
        throw std::invalid_argument("more records than a 16-bit record count can hold");
    // A count of 32768 is written as 0x8000, which a reader turns into 32767 as the last index.
    if (db.newVariant && !db.fieldCount && db.formItems.size() > 0x8000)
        throw std::invalid_argument("more fields than the 16-bit field count can hold");
}

std::vector<detail::Object> Objects(const Database &db) {
    std::vector<detail::Object> objects;
    objects.push_back({detail::Kind::Form, detail::DefinitionStream(db.formItems, db.newVariant)});
    if (db.columnSpec)
        objects.push_back({detail::Kind::ColumnSpec, detail::DefinitionStream(*db.columnSpec, db.newVariant)});
    for (const auto &record : db.records) {
        Bytes stream = detail::RecordStream(record, db.newVariant);
        // Old-variant readers find the end of a record (and, in the first record, the number of
        // fields) at an item of length 0, so every record ends with one inside its chain.
        if (!db.newVariant) stream.insert(stream.end(), {0, 0});
        objects.push_back({detail::Kind::Record, std::move(stream)});
    }
    return objects;
}

void WriteHeader(const Database &db, Written &w) {
    Bytes &f = w.bytes;
    int16_t form = db.formBlock.value_or(static_cast<int16_t>(w.formBlocks.front()));
    int16_t records = db.recordCount.value_or(static_cast<int16_t>(db.records.size()));
    PutWordLE(f, 0, Word(form));
    if (db.newVariant) {
        int16_t last = db.lastBlock.value_or(static_cast<int16_t>(f.size() / detail::kBlockSize - 1));
        PutWordLE(f, 2, Word(last));
    } else {
        int16_t first = db.firstRecordBlock.value_or(
            w.recordBlocks.empty() ? -1 : static_cast<int16_t>(w.recordBlocks.front().front()));
        PutWordLE(f, 2, Word(first));
    }
    PutWordLE(f, 6, Word(records));
    f[8] = 12;  // length of the signature string
    for (int i = 0; i < 8; ++i) f[9 + static_cast<size_t>(i)] = static_cast<uint8_t>(kSignature[i]);
    f[17] = static_cast<uint8_t>(db.variantChar != 0 ? db.variantChar : (db.newVariant ? '3' : '2'));
    f[18] = f[19] = f[20] = ' ';
    if (db.newVariant) {
        uint16_t fields = db.fieldCount ? Word(*db.fieldCount) : static_cast<uint16_t>(db.formItems.size());
        PutWordLE(f, 22, fields);
        uint16_t specWord = kNone;
        if (db.specBlock) specWord = Word(*db.specBlock);
        else if (!w.specBlocks.empty()) specWord = static_cast<uint16_t>(w.specBlocks.front());
        PutWordLE(f, 32, specWord);
    }
}

}  // namespace

Written Write(const Database &db) {
    CheckApplies(db);
    std::vector<detail::Object> objects = Objects(db);
    Written w = db.newVariant ? detail::LayoutNew(db.looseBlocks, objects)
                              : detail::LayoutOld(db.looseBlocks, objects, db.shuffleSeed);
    WriteHeader(db, w);
    return w;
}

}  // namespace fcw
