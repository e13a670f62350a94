// Write(): checks a Database against what its variant can express, frames its items, lays
// out the blocks and fills in the header of block 0.
#include <stdexcept>
#include <string>

#include "items.h"
#include "layout.h"

namespace fcw {

namespace {

// The variant byte this writer gives old-variant files; readers take any byte but
// FC_VARIANT_NEW as the old variant.
constexpr char kVariantOld = '2';

uint16_t Word(int16_t v) { return static_cast<uint16_t>(v); }

void CheckApplies(const Database &db) {
    if (db.newVariant) {
        if (db.firstRecordBlock) throw std::invalid_argument("firstRecordBlock is an old-variant header field");
        if (db.shuffleSeed != 0)
            throw std::invalid_argument("new-variant runs are consecutive blocks; shuffleSeed is old-variant only");
        if (!db.deletedRecords.empty())
            throw std::invalid_argument("deleted records left unlinked are old-variant only");
    } else {
        if (db.columnSpec) throw std::invalid_argument("the old variant has no column-spec object");
        if (db.lastBlock || db.specBlock || db.fieldCount)
            throw std::invalid_argument("lastBlock, specBlock and fieldCount are new-variant header fields");
    }
    for (const DeletedRecord &d : db.deletedRecords)
        if (d.before > db.records.size())
            throw std::invalid_argument("a deleted record placed before record " + std::to_string(d.before) + " of " +
                                        std::to_string(db.records.size()));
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
    auto recordObject = [&](const std::vector<Bytes> &items) {
        Bytes stream = detail::RecordStream(items, db.newVariant);
        // Old-variant readers find the end of a record (and, in the first record, the number of
        // fields) at an item of length 0, so every record ends with one inside its chain.
        if (!db.newVariant) stream.insert(stream.end(), {0, 0});
        return detail::Object{detail::Kind::Record, std::move(stream)};
    };
    auto deletedBefore = [&](size_t r) {
        for (size_t d = 0; d < db.deletedRecords.size(); ++d) {
            if (db.deletedRecords[d].before != r) continue;
            detail::Object o = recordObject(db.deletedRecords[d].items);
            o.deleted = static_cast<int>(d);
            o.before = r;
            objects.push_back(std::move(o));
        }
    };
    for (size_t r = 0; r < db.records.size(); ++r) {
        deletedBefore(r);
        objects.push_back(recordObject(db.records[r]));
    }
    deletedBefore(db.records.size());
    return objects;
}

void WriteHeader(const Database &db, Written &w) {
    Bytes &f = w.bytes;
    int16_t form = db.formBlock.value_or(static_cast<int16_t>(w.formBlocks.front()));
    int16_t records = db.recordCount.value_or(static_cast<int16_t>(db.records.size()));
    PutWordLE(f, FC_HEADER_FORM_BLOCK, Word(form));
    if (db.newVariant) {
        int16_t last = db.lastBlock.value_or(static_cast<int16_t>(f.size() / FC_BLOCK_SIZE - 1));
        PutWordLE(f, FC_HEADER_LAST_BLOCK, Word(last));
    } else {
        int16_t first = db.firstRecordBlock.value_or(
            w.recordBlocks.empty() ? FC_NO_BLOCK : static_cast<int16_t>(w.recordBlocks.front().front()));
        PutWordLE(f, FC_HEADER_FIRST_RECORD, Word(first));
    }
    PutWordLE(f, FC_HEADER_RECORD_COUNT, Word(records));
    f[FC_HEADER_SIGNATURE] = FC_SIGNATURE_LENGTH;
    for (size_t i = 0; i < FC_SIGNATURE_NAME_LENGTH; ++i)
        f[FC_HEADER_SIGNATURE_NAME + i] = static_cast<uint8_t>(FC_SIGNATURE_NAME[i]);
    f[FC_HEADER_VARIANT] =
        static_cast<uint8_t>(db.variantChar != 0 ? db.variantChar : (db.newVariant ? FC_VARIANT_NEW : kVariantOld));
    // The rest of the twelve-character signature string.
    f[FC_HEADER_VARIANT + 1] = f[FC_HEADER_VARIANT + 2] = f[FC_HEADER_VARIANT + 3] = ' ';
    if (db.newVariant) {
        uint16_t fields = db.fieldCount ? Word(*db.fieldCount) : static_cast<uint16_t>(db.formItems.size());
        PutWordLE(f, FC_HEADER_FIELD_COUNT, fields);
        uint16_t specWord = detail::kNoBlockWord;
        if (db.specBlock)
            specWord = Word(*db.specBlock);
        else if (!w.specBlocks.empty())
            specWord = static_cast<uint16_t>(w.specBlocks.front());
        PutWordLE(f, FC_HEADER_SPEC_BLOCK, specWord);
    }
}

} // namespace

Written Write(const Database &db) {
    CheckApplies(db);
    std::vector<detail::Object> objects = Objects(db);
    Written w = db.newVariant ? detail::LayoutNew(db.looseBlocks, objects)
                              : detail::LayoutOld(db.looseBlocks, objects, db.shuffleSeed);
    WriteHeader(db, w);
    return w;
}

} // namespace fcw
