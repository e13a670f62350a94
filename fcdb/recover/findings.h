// findings.h: what the recovery scans find in a file's blocks, shared by the scans of the two
// variants (scan_new.cpp, scan_old.cpp), the image they lay out (image.cpp) and the report.
#pragma once

#include "inspect/header.h"
#include "core/problem.h"
#include "recover/damage.h"
#include "recover/frame.h"
#include "recover/overruled.h"
#include "recover/record_items.h"

#include "fcformat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fcdb::recovery {

// What a block holds, as far as the blocks show.
// Padding: blocks of fill after the database that the scans did not read (the report's map
// only).
enum class Use : uint8_t { Free, Header, Form, Spec, Record, Damaged, Lost, Padding };

enum class Status : uint8_t {
    Intact,  // whole, and reached the way the file names its records
    Found,   // whole, found only by looking through unclaimed blocks (old variant)
    Partial, // some of its blocks missing or damaged: only its first values are readable
};

// One object: its blocks in the order its data runs through them, and its data stream (its
// blocks' data, block heads stepped over). The image copies a whole object's blocks as they are
// and reads `data` only for a partial record, where it is what the image gives of it; the scans
// leave it empty for whole records.
struct Object {
    std::vector<int> blocks;
    std::vector<unsigned char> data;
    Status status = Status::Intact;
    int firstMissing = -1; // a partial record: its fields from this one on (0-based) are unreadable
    // Old variant, a whole record: its further blocks whose values hold no plain control
    // character and those that hold kOddControls or more, and the first block (of the file) of
    // the latter kind, or -1.
    int plainBlocks = 0, oddBlocks = 0, firstOddBlock = -1;

    Object() = default;
    Object(std::vector<int> b, std::vector<unsigned char> d, Status s = Status::Intact)
        : blocks(std::move(b)), data(std::move(d)), status(s) {}
    int missingCount(int fields) const { return firstMissing < 0 ? 0 : fields - firstMissing; }
};

// A candidate of the old variant's search through unclaimed blocks that reads as a chain ending
// well and was left out, and the rule that left it out (old_scan_rules.h).
struct LeftOut {
    long block = 0; // the chain's first block
    const char *rule = "";
};

// What lies after the database's last block, or how its end was cut (file_end.h).
struct FileEnd {
    enum class Kind : uint8_t {
        Whole,    // nothing to say
        Padded,   // bytes of one fill byte after the database's last block
        CutAtEof, // cut short, with no 0x1A before the cut: a DOS text-mode copy stops at the first
    };
    Kind kind = Kind::Whole;
    unsigned char fill = 0; // Padded: 0x1A or 0x00
    std::size_t from = 0;   // Padded: where the padding starts (a block boundary); CutAtEof: the size
    std::size_t bytes = 0;  // Padded: how many bytes of it
    bool eofMarked = false; // CutAtEof: the file ends with the one 0x1A such a copy appends
    // Padded: the scans read the database without the padding. Zeros after a database whose end
    // no header names may be a cut in unused blocks as well: those are read as the file holds them.
    bool leftOut = false;
};

struct Findings {
    // Where the database lies in the input; shared by the findings read over it, as `file` may
    // lie in its bytes.
    std::shared_ptr<const Frame> frame;
    std::span<const unsigned char> file; // the database's bytes on its grid (frame->view)
    HeaderFacts header;
    bool newVariant = false;
    bool variantGuessed = false;
    long blocks = 0;      // blocks holding at least one byte of the file
    long wholeBlocks = 0; // blocks the file holds whole: only those are read

    std::vector<Use> use;    // per block
    std::vector<int> record; // per block: index into records, or -1
    std::optional<Object> form, spec;
    std::vector<Object> records; // in the order the output gives them, partial ones among them
    int fields = 0;              // values per record
    bool namesFromForm = false;  // false: the image's form names them "Field 1" to "Field N"
    bool formLaidAnew = false;   // the form's data was cut short: the image lays it out anew
    std::vector<Damage> damaged; // in block order once the scan is done
    int lost = 0;                // records the file shows were there and that are not recovered
    std::vector<Note> notes;
    std::vector<Overruled> overruled; // header words the blocks overruled, in the order judged
    FileEnd end;                      // padding after the database, or a cut at the first 0x1A
    std::vector<LeftOut> leftOut;     // old variant: candidates the search left out, in block order

    // Room the old variant's scan reads each chain's data and items into, kept across chains so
    // that none costs an allocation once a longer one has been read. It belongs to the one
    // recovery, not to the thread: a thread_local with a destructor is registered at first use
    // with an allocation of the C library's, which ends the process when memory has run out.
    mutable std::vector<unsigned char> chainData;
    mutable ItemScan chainScan;
    mutable std::vector<int> chainControls;

    // Notes what is wrong at block. With mark, a block no object holds becomes damaged at once
    // (the old variant's scan leaves it free, to be claimed by a record found there; the map
    // shows any block with a problem that no object claimed as damaged).
    void damage(long block, Damage d, bool mark = true); // d.block is set to block
    void claim(const std::vector<int> &blocks, Use use, int recordIndex = -1);
    void claim(long first, long count, Use use, int recordIndex = -1); // blocks first .. first + count - 1
    void overrule(Overruled o);
    bool overrules(const char *word) const; // whether the blocks overruled this header word
};

// Bytes of data an object's first block holds, and every further block.
inline constexpr int kFurtherData = FC_BLOCK_SIZE - FC_FURTHER_DATA;
inline int firstDataSize(int firstDataOffset) { return FC_BLOCK_SIZE - firstDataOffset; }
// The data stream of an object of these blocks, in their order.
std::vector<unsigned char> gatherData(std::span<const unsigned char> file, const std::vector<int> &blocks,
                                      int firstDataOffset);
// The same without a new allocation: in place in the file for an object of one block, else
// gathered into `scratch`, whose room serves again (the span lasts until scratch is used again).
std::span<const unsigned char> objectData(std::span<const unsigned char> file, std::span<const int> blocks,
                                          int firstDataOffset, std::vector<unsigned char> &scratch);
// The block (index into the object's blocks) that holds byte offset of its data stream.
inline std::size_t blockOfOffset(int32_t offset, int firstDataOffset) {
    const int32_t first = firstDataSize(firstDataOffset);
    return offset < first ? 0 : 1 + static_cast<std::size_t>((offset - first) / kFurtherData);
}

// Whether any of the first `count` items read holds a value: a partial record of only empty
// values is lost.
bool anyValue(const struct ItemScan &scan, std::size_t count = SIZE_MAX);

// Plain control characters (other than line breaks) that make a block's text odd: typed text and
// a form's layout hold none, a block overwritten with random bytes a dozen or so.
inline constexpr int kOddControls = 3;

// The most fields a database can have: the filter's field index is signed 16-bit.
inline constexpr int kMostFields = 32768;

void scanNewVariant(Findings &f);
void scanOldVariant(Findings &f);
// Old variant: whether the chain from block `first`, its links followed as the file holds them,
// ends well and reads as a form (readsAsFormItems).
bool chainReadsAsForm(const Findings &f, long first);

} // namespace fcdb::recovery
