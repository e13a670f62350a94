// fcwriter: builds First Choice database files byte by byte, for the filter's tests, the
// benchmarks, the fuzz seeds and the bundled example databases. It writes exactly the file
// layout the filter reads (header, marked runs or linked chains of 128-byte blocks, length-
// prefixed items of plain and attributed characters) and lets tests override header fields
// or patch bytes afterwards to build damaged files on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace fcw {

using Bytes = std::vector<uint8_t>;

// ---- Character encoders for item content ----

// Plain bytes exactly as given; 13 is a line break. A byte of 0x80 or above would start an
// attributed character, so use Attributed() or Name() for those.
Bytes Plain(std::string_view text);
// Attributed character of two bytes: first (>= 0x80) and its attribute byte. The attribute
// must not have bit 0x40, which would announce a third byte.
Bytes Attributed(uint8_t first, uint8_t attr);
// Attributed character of three bytes; attr gets bit 0x40 set, extra follows it.
Bytes Attributed(uint8_t first, uint8_t attr, uint8_t extra);
// Each character c as a name-marked attributed character whose value is c:
// (c | 0x80, 0x10) for c below 0x80, (c, 0x18) for c of 0x80 or above.
Bytes Name(std::string_view text);
// Attributed character carrying the continuation mark: (first, 0x40, 0x01).
Bytes Continuation(uint8_t first = 0xA0);
Bytes Cat(std::initializer_list<Bytes> parts);

// ---- Databases ----

// Old variant: a record deleted earlier, whose blocks are still in the file but which no chain
// reaches any more. Its chain is laid out like a record's, just before the live record
// `before` (records.size(): after the last), and its first block still names that record's
// first block as the next one (-1 after the last), as a record unlinked by its predecessor
// keeps the link it had.
struct DeletedRecord {
    std::vector<Bytes> items;
    size_t before = 0;
};

struct Database {
    bool newVariant = true;
    // Form definition items, content only (the writer adds the heads); normally one per field,
    // e.g. Cat({Name("Last Name"), Plain(":___")}).
    std::vector<Bytes> formItems;
    // New variant only: the column-spec object's items, e.g. Plain("W15").
    std::optional<std::vector<Bytes>> columnSpec;
    // Each record: its items' content, one per field (the writer adds the heads).
    std::vector<std::vector<Bytes>> records;
    // Header overrides; nullopt writes the consistent value. recordCount: records.size().
    // fieldCount (new variant only): formItems.size(). formBlock: the form's first block.
    // lastBlock (new only): the highest block number. specBlock (new only): the column-spec
    // run, or -1. firstRecordBlock (old only): the first record's first block, or -1.
    std::optional<int16_t> recordCount, fieldCount, formBlock, lastBlock, specBlock, firstRecordBlock;
    // Byte 17 of the header; 0 writes '3' for the new variant and '2' for the old.
    char variantChar = 0;
    // Blocks outside every object, placed before the first object; each value is the block's
    // byte 0, the rest is zero. New variant: from block 8 on. Old variant: from block 1 on,
    // linked to nothing.
    std::vector<uint8_t> looseBlocks;
    // Old variant only: a non-zero seed permutes the order of blocks 1 onwards (block 0 stays
    // the header) while every chain still links correctly. The same seed gives the same file.
    uint32_t shuffleSeed = 0;
    // Old variant only: deleted records left among the live ones (see DeletedRecord).
    std::vector<DeletedRecord> deletedRecords;
};

struct Written {
    Bytes bytes;                                 // the whole file
    std::vector<int> formBlocks, specBlocks;     // block numbers of each object, in stream order
    std::vector<std::vector<int>> recordBlocks;  // per record
    std::vector<std::vector<int>> deletedBlocks; // per deleted record, in deletedRecords' order
};

// Lays the database out as a file. Throws std::invalid_argument on input that has no file
// layout: an item too long for its head, an override that does not apply to the variant, a
// column-spec object, a shuffle or deleted records in the wrong variant, a deleted record
// placed before a record that does not exist, or more blocks than 16-bit block
// numbers can name (highest block number 32767).
Written Write(const Database &db);

// ---- Patching helpers for building damaged files on purpose ----
// Both throw std::out_of_range when the bytes written would lie outside the file.
void PutWordLE(Bytes &file, size_t offset, uint16_t value);
void PutByte(Bytes &file, size_t offset, uint8_t value);

// The length an item head announces for this content: one per byte, except that in the new
// variant a plain line break (13 as a character, not as an attribute or extra byte) counts 2.
int ItemLength(const Bytes &content, bool newVariant);

} // namespace fcw
