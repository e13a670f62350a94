// crafted_cases.cpp: the worst cases of crafted_cases.h, built with the writer and patched.
#include "crafted_cases.h"

#include "fcwriter.h"

namespace fuzzhost {

namespace {

using fcw::Bytes;
using fcw::Database;

Database Small(bool newVariant, int records, int fields) {
    Database db;
    db.newVariant = newVariant;
    for (int f = 0; f < fields; ++f)
        db.formItems.push_back(fcw::Cat({fcw::Name("F" + std::to_string(f)), fcw::Plain(":__")}));
    for (int r = 0; r < records; ++r) {
        std::vector<Bytes> items;
        for (int f = 0; f < fields; ++f) items.push_back(fcw::Plain("r" + std::to_string(r) + "f" + std::to_string(f)));
        db.records.push_back(items);
    }
    return db;
}

size_t At(int block, int offset) { return static_cast<size_t>(block) * 128 + static_cast<size_t>(offset); }

// Every item head of the record whose data starts at block's byte 4 claims 32767 bytes.
void ClaimLongItems(Bytes &file, int block, int items) {
    for (int i = 0; i < items; ++i) {
        size_t head = At(block, 4 + i * 2);
        if (head + 1 >= file.size()) break;
        fcw::PutByte(file, head, 0x7F);
        fcw::PutByte(file, head + 1, 0xFF);
    }
}

} // namespace

std::vector<CraftedCase> CraftedCases() {
    std::vector<CraftedCase> cases;
    auto add = [&](std::string name, Bytes file, std::vector<int32_t> offsets = {}) {
        cases.push_back({std::move(name), std::move(file), std::move(offsets)});
    };

    // Old chains: a record's last block linking back to its first; a record linking into the
    // form chain; the form chain looping on itself.
    {
        Database db = Small(false, 3, 40); // records of several blocks
        fcw::Written w = fcw::Write(db);
        Bytes loop = w.bytes;
        fcw::PutWordLE(loop, At(w.recordBlocks[1].back(), 0), static_cast<uint16_t>(w.recordBlocks[1].front()));
        add("old-record-chain-loop", loop, {w.recordBlocks[1].front() * 128});
        Bytes cross = w.bytes;
        fcw::PutWordLE(cross, At(w.recordBlocks[2].back(), 0), static_cast<uint16_t>(w.formBlocks.front()));
        add("old-record-into-form", cross, {w.recordBlocks[2].front() * 128});
        Bytes formLoop = w.bytes;
        fcw::PutWordLE(formLoop, At(w.formBlocks.back(), 0), static_cast<uint16_t>(w.formBlocks.front()));
        add("old-form-loop", formLoop);
        // The same loop met only by VwStreamReadRecord: the open is clean, the record at the
        // offset is not.
        Bytes late = w.bytes;
        fcw::PutWordLE(late, At(w.recordBlocks[2].back(), 0), static_cast<uint16_t>(w.recordBlocks[2].front()));
        fcw::PutWordLE(late, At(w.recordBlocks[1].front(), 2), 0xFFFF); // the chain of records ends at 1
        ClaimLongItems(late, w.recordBlocks[2].front(), 40);
        add("old-loop-by-offset", late, {w.recordBlocks[2].front() * 128});
    }
    // Record counts far beyond the chain (old) and a count the runs do not match (new).
    {
        Database db = Small(false, 2, 3);
        db.recordCount = 32767;
        add("old-count-beyond-chain", fcw::Write(db).bytes);
        Database neg = Small(false, 2, 3);
        neg.recordCount = -32768;
        add("old-count-negative", fcw::Write(neg).bytes);
    }
    // 32768 fields: the new header's field count of 0x8000, and an old first record of 32768
    // non-empty items (and one more, past what the count can hold).
    {
        Database db = Small(true, 2, 2);
        db.fieldCount = static_cast<int16_t>(-32768);
        add("new-32768-fields", fcw::Write(db).bytes);
        for (int items : {32768, 32770}) {
            Database old = Small(false, 0, 1);
            std::vector<Bytes> record(static_cast<size_t>(items), fcw::Plain("x"));
            old.records = {record, {fcw::Plain("y")}};
            add("old-" + std::to_string(items) + "-items", fcw::Write(old).bytes);
        }
    }
    // Items claiming 32767 bytes: in the first record (the width pass measures it) and in a later
    // one, in both variants; and in a new file whose first record has 256 such items.
    for (bool nv : {true, false}) {
        Database db = Small(nv, 3, 4);
        fcw::Written w = fcw::Write(db);
        Bytes first = w.bytes;
        ClaimLongItems(first, w.recordBlocks[0].front(), 4);
        add(std::string(nv ? "new" : "old") + "-long-items-first", first);
        Bytes later = w.bytes;
        ClaimLongItems(later, w.recordBlocks[2].front(), 4);
        add(std::string(nv ? "new" : "old") + "-long-items-later", later);
    }
    {
        Database db = Small(true, 1, 256);
        fcw::Written w = fcw::Write(db);
        Bytes b = w.bytes;
        for (int block : w.recordBlocks[0]) {
            for (int off = block == w.recordBlocks[0].front() ? 4 : 2; off + 1 < 128; off += 2) {
                fcw::PutByte(b, At(block, off), 0x7F);
                fcw::PutByte(b, At(block, off + 1), 0xFF);
            }
        }
        add("new-256-long-items", b);
    }
    // Reading far past the end: a record run whose count reaches block 32767, met at an offset
    // off the block grid; offsets beyond the file; the last record's run cut off by the end.
    {
        Database db = Small(true, 3, 4);
        fcw::Written w = fcw::Write(db);
        Bytes b = w.bytes;
        size_t unaligned = At(w.recordBlocks[1].front(), 40);
        fcw::PutByte(b, unaligned, 0x81);
        // The run's last block is 32766: the highest a run can name without its end wrapping.
        fcw::PutWordLE(b, unaligned + 2, static_cast<uint16_t>(32767 - w.recordBlocks[1].front()));
        fcw::PutByte(b, unaligned + 4, 0x7F);
        fcw::PutByte(b, unaligned + 5, 0xFF);
        add("new-run-to-block-32767", b,
            {static_cast<int32_t>(unaligned), static_cast<int32_t>(b.size()) * 4, 0x7FFFFF80, -128});
        Bytes cut = w.bytes;
        cut.resize(cut.size() - 60);
        add("new-last-run-cut", cut);
    }
    {
        Database db = Small(false, 3, 4);
        fcw::Written w = fcw::Write(db);
        Bytes b = w.bytes;
        ClaimLongItems(b, w.recordBlocks[2].front(), 4);
        fcw::PutWordLE(b, At(w.recordBlocks[2].front(), 0), 0x7FFF); // link far past the end
        add("old-link-past-end", b, {w.recordBlocks[2].front() * 128, static_cast<int32_t>(b.size()) + 1000});
    }
    return cases;
}

} // namespace fuzzhost
