// image.cpp: the repaired database image. Objects are laid out one after the other: a whole
// object's blocks are copied from the file as they are, only their heads set for their new place
// (new-variant markers and counts, old-variant links); an object whose data the image must change
// (a partial record, a form made up of numbered names) is laid out anew from its data stream, in
// as many blocks as that needs. When the result would be the input byte for byte (an undamaged
// file), nothing is copied and the input serves as the image.
//
// Old variant: the filter takes the field count from the first record, ending it at the first
// empty value (the form may name five fields and a first record whose second value is empty
// gives one). The image therefore writes each empty value of its first record as an item of one
// blank, which the filter's cleaning drops before any visible character (so the value is still
// delivered empty, and measures the default width): the filter then delivers every field the
// form names. Rewriting the file in the new variant with an explicit field count would do the
// same, but every item length would have to be recomputed (a plain line break counts 2 there)
// and the image would no longer be the kind of file the input was.
#include "recover/image.h"

#include "recover/record_items.h"

#include "inspect/file_image.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace fcdb::recovery {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t at(long block, int offset = 0) {
    return static_cast<std::size_t>(block) * FC_BLOCK_SIZE + static_cast<std::size_t>(offset);
}

long blocksFor(std::size_t dataSize, int firstDataOffset) {
    const auto first = static_cast<std::size_t>(firstDataSize(firstDataOffset));
    if (dataSize <= first) return 1;
    return 1 + static_cast<long>((dataSize - first + kFurtherData - 1) / kFurtherData);
}

// One object of the image: the file's own blocks, or a data stream laid out anew.
struct Piece {
    const std::vector<int> *blocks = nullptr;
    const Bytes *data = nullptr;
    uint8_t marker = 0;
    int firstDataOffset = 0;
    long count = 0; // blocks in the image
    long first = 0; // its first block in the image
};

Piece ofBlocks(const Object &o, uint8_t marker, int firstDataOffset) {
    return {&o.blocks, nullptr, marker, firstDataOffset, static_cast<long>(o.blocks.size())};
}
Piece ofData(const Bytes &data, uint8_t marker, int firstDataOffset) {
    return {nullptr, &data, marker, firstDataOffset, blocksFor(data.size(), firstDataOffset)};
}

// Where the layout puts its bytes: into a new image, or compared with the file's own to learn
// whether the image would be the input itself.
class Writer {
public:
    Writer(std::span<const unsigned char> file, std::size_t size) : file_(file), img_(size, 0) {}
    bool differs() const { return false; }
    void copyBlocks(long to, long from, long n) {
        const std::size_t begin = at(from);
        if (begin >= file_.size()) return;
        const std::size_t len = std::min(at(n), file_.size() - begin);
        std::memcpy(img_.data() + at(to), file_.data() + begin, len);
    }
    void putBytes(std::size_t pos, const unsigned char *bytes, std::size_t n) {
        if (n) std::memcpy(img_.data() + pos, bytes, n);
    }
    void putByte(std::size_t pos, unsigned char v) { img_[pos] = v; }
    void putWord(std::size_t pos, int v) {
        img_[pos] = static_cast<unsigned char>(v & 0xFF);
        img_[pos + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    }
    Bytes take() { return std::move(img_); }

private:
    std::span<const unsigned char> file_;
    Bytes img_;
};

class Comparer {
public:
    Comparer(std::span<const unsigned char> file, std::size_t size) : file_(file), differs_(size != file.size()) {}
    bool differs() const { return differs_; }
    void copyBlocks(long to, long from, long n) { differs_ |= to != from || at(from + n) > file_.size(); }
    void putBytes(std::size_t pos, const unsigned char *bytes, std::size_t n) {
        differs_ |= pos + n > file_.size() || (n && std::memcmp(file_.data() + pos, bytes, n) != 0);
    }
    void putByte(std::size_t pos, unsigned char v) { differs_ |= pos >= file_.size() || file_[pos] != v; }
    void putWord(std::size_t pos, int v) {
        putByte(pos, static_cast<unsigned char>(v & 0xFF));
        putByte(pos + 1, static_cast<unsigned char>((v >> 8) & 0xFF));
    }

private:
    std::span<const unsigned char> file_;
    bool differs_;
};

// An object's blocks at piece.first onwards: copied or laid out, then their heads. New variant:
// a run, each block starting with its marker (the first with the block count too). Old variant:
// a chain of consecutive blocks, each linking to the next.
template <typename Target>
void putObject(Target &t, bool newVariant, const Piece &p) {
    if (p.blocks) {
        const std::vector<int> &b = *p.blocks;
        for (std::size_t k = 0; k < b.size() && !t.differs();) {
            std::size_t e = k + 1;
            while (e < b.size() && b[e] == b[e - 1] + 1) ++e;
            t.copyBlocks(p.first + static_cast<long>(k), b[k], static_cast<long>(e - k));
            k = e;
        }
    } else {
        const Bytes &data = *p.data;
        std::size_t taken = 0;
        for (long k = 0; k < p.count; ++k) {
            const std::size_t from = at(p.first + k, k == 0 ? p.firstDataOffset : FC_FURTHER_DATA);
            const std::size_t n = std::min<std::size_t>(at(p.first + k + 1) - from, data.size() - taken);
            t.putBytes(from, data.data() + taken, n);
            taken += n;
        }
    }
    for (long k = 0; k < p.count && !t.differs(); ++k) {
        if (newVariant) {
            t.putByte(at(p.first + k), k == 0 ? p.marker : static_cast<unsigned char>(p.marker & FC_MARKER_FURTHER));
            if (k == 0) t.putWord(at(p.first, FC_RUN_COUNT), static_cast<int>(p.count));
        } else {
            t.putWord(at(p.first + k, FC_CHAIN_LINK),
                      k + 1 < p.count ? static_cast<int>(p.first + k + 1) : FC_NO_BLOCK);
        }
    }
}

// A form that names the fields "Field 1" to "Field N", for a file whose own form is lost: each
// name an item of name-marked characters.
Bytes numberedForm(int fields) {
    Bytes data;
    for (int i = 1; i <= fields; ++i) {
        const std::string name = "Field " + std::to_string(i);
        data.push_back(0);
        data.push_back(static_cast<unsigned char>(2 * name.size()));
        for (char c : name) {
            data.push_back(static_cast<unsigned char>(c | FC_ATTRIBUTED));
            data.push_back(FC_ATTR_NAME_MARK);
        }
    }
    return data;
}

// Old variant: whether the first record's data gives fewer than `fields` values before an empty
// one, so that the filter would count fewer fields than the image delivers.
bool oldFirstRecordCutsFields(const Bytes &data, int fields) {
    const ItemScan scan = scanRecordItems(data, false, fields);
    if (scan.items.size() < static_cast<std::size_t>(fields)) return true;
    return std::any_of(scan.items.begin(), scan.items.end(), [](const ItemSpan &i) { return i.length == 0; });
}

// Old variant: the first record's data with each empty one of its values written as one blank,
// ending with its closing empty item (the padding after it would otherwise grow into a block of
// its own beyond that item).
Bytes oldFirstRecord(const Bytes &data, int fields) {
    const ItemScan scan = scanRecordItems(data, false, fields + 1);
    static const unsigned char kBlank[] = {0, 1, ' '};
    Bytes out;
    out.reserve(data.size() + static_cast<std::size_t>(fields) * 3);
    std::size_t from = 0;
    for (std::size_t i = 0; i < scan.items.size() && i < static_cast<std::size_t>(fields); ++i) {
        const ItemSpan &item = scan.items[i];
        if (item.length != 0) continue;
        out.insert(out.end(), data.begin() + static_cast<long>(from), data.begin() + item.start);
        out.insert(out.end(), std::begin(kBlank), std::end(kBlank));
        from = static_cast<std::size_t>(item.end);
    }
    if (scan.items.size() > static_cast<std::size_t>(fields)) {
        // Up to and with the closing empty item.
        out.insert(out.end(), data.begin() + static_cast<long>(from), data.begin() + scan.items.back().end);
        return out;
    }
    // The data ended after an empty value: the values it does not hold read as empty.
    out.insert(out.end(), data.begin() + static_cast<long>(from),
               data.begin() + (scan.items.empty() ? 0 : scan.items.back().end));
    for (std::size_t i = scan.items.size(); i < static_cast<std::size_t>(fields); ++i)
        out.insert(out.end(), std::begin(kBlank), std::end(kBlank));
    out.insert(out.end(), {0, 0});
    return out;
}

// The header block: the file's own bytes where it has a signature (bytes the readers do not use
// are kept as the file had them), with the signature, the variant and every number the layout
// gives it.
Bytes header(const Findings &f, long formBlock, long specBlock, long firstRecord, int count, long blocks) {
    Bytes h(FC_BLOCK_SIZE, 0);
    if (f.header.hasSignature)
        std::memcpy(h.data(), f.file.data(), std::min<std::size_t>(FC_BLOCK_SIZE, f.file.size()));
    h[FC_HEADER_SIGNATURE] = FC_SIGNATURE_LENGTH;
    std::memcpy(h.data() + FC_HEADER_SIGNATURE_NAME, FC_SIGNATURE_NAME, FC_SIGNATURE_NAME_LENGTH);
    if (f.newVariant)
        h[FC_HEADER_VARIANT] = FC_VARIANT_NEW;
    else if (!f.header.hasSignature || h[FC_HEADER_VARIANT] == FC_VARIANT_NEW)
        h[FC_HEADER_VARIANT] = '2';
    if (!f.header.hasSignature) h[FC_HEADER_VARIANT + 1] = h[FC_HEADER_VARIANT + 2] = h[FC_HEADER_VARIANT + 3] = ' ';
    auto put = [&](int offset, long v) {
        h[static_cast<std::size_t>(offset)] = static_cast<unsigned char>(v & 0xFF);
        h[static_cast<std::size_t>(offset) + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    };
    put(FC_HEADER_FORM_BLOCK, formBlock);
    put(FC_HEADER_RECORD_COUNT, count);
    if (f.newVariant) {
        put(FC_HEADER_LAST_BLOCK, blocks - 1);
        put(FC_HEADER_FIELD_COUNT, f.fields); // 32768 is stored as 0x8000, as the filter reads it
        put(FC_HEADER_SPEC_BLOCK, specBlock);
    } else {
        put(FC_HEADER_FIRST_RECORD, firstRecord);
    }
    return h;
}

// The objects of an image in their order: the form, the column-spec object (new variant), then
// the records, each piece made when it is laid out, so that a file's worth of records needs no
// list of its own.
struct Plan {
    const Findings &f;
    const std::vector<const Object *> &records;
    const Bytes *standIn = nullptr;        // the one record, when there are none
    const Bytes *firstRewritten = nullptr; // the old variant's first record, rewritten
    std::vector<Piece> head;               // the form, the column-spec object
    long recordsFrom = 0;                  // the first record's first block
    std::size_t placed = 0;                // the records that fit
    long blocks = 0;

    std::size_t recordCount() const { return standIn ? 1 : records.size(); }
    Piece record(std::size_t i) const {
        if (standIn) return ofData(*standIn, FC_MARKER_RECORD, FC_RECORD_DATA);
        if (i == 0 && firstRewritten) return ofData(*firstRewritten, FC_MARKER_RECORD, FC_RECORD_DATA);
        const Object &o = *records[i];
        // A partial record's data is what is readable of it, not its blocks.
        return o.status == Status::Partial ? ofData(o.data, FC_MARKER_RECORD, FC_RECORD_DATA)
                                           : ofBlocks(o, FC_MARKER_RECORD, FC_RECORD_DATA);
    }

    // Places the objects one after the other; the records that do not fit 16-bit block numbers
    // are left out from the last.
    void place() {
        long next = f.newVariant ? FC_NEW_HEADER_BLOCKS : 1;
        for (Piece &p : head) {
            p.first = next;
            next += p.count;
        }
        recordsFrom = next;
        for (placed = 0; placed < recordCount(); ++placed) {
            const long count = record(placed).count;
            if (next + count > FC_MAX_BLOCKS) break;
            next += count;
        }
        blocks = next;
    }
};

template <typename Target>
void layOut(Target &t, const Plan &plan, int count) {
    const Findings &f = plan.f;
    const long spec = plan.head.size() > 1 ? plan.head[1].first : FC_NO_BLOCK;
    const long firstRecord = plan.placed ? plan.recordsFrom : FC_NO_BLOCK;
    const Bytes h = header(f, plan.head[0].first, spec, firstRecord, count, plan.blocks);
    t.putBytes(0, h.data(), h.size());
    // The rest of the new variant's header area, which the readers do not use, as the file has it.
    if (f.newVariant && f.header.hasSignature) t.copyBlocks(1, 1, FC_NEW_HEADER_BLOCKS - 1);
    for (const Piece &p : plan.head) putObject(t, f.newVariant, p);
    long next = plan.recordsFrom;
    for (std::size_t i = 0; i < plan.placed && !t.differs(); ++i) {
        Piece p = plan.record(i);
        p.first = next;
        putObject(t, f.newVariant, p);
        next += p.count;
        if (!f.newVariant)
            t.putWord(at(p.first, FC_CHAIN_NEXT_RECORD), i + 1 < plan.placed ? static_cast<int>(next) : FC_NO_BLOCK);
    }
}

// A record of no values: new variant, an empty run (every value reads as empty); old variant, a
// blank for every field and the closing empty item, so that the filter counts every field.
Bytes standInRecord(const Findings &f) {
    if (f.newVariant) return {};
    Bytes data;
    for (int i = 0; i < f.fields; ++i) data.insert(data.end(), {0, 1, ' '});
    data.insert(data.end(), {0, 0});
    return data;
}

// The image of these records, of the stand-in, or of none.
Image build(const Findings &f, const std::vector<const Object *> &records, const Bytes *standIn, bool mayBeInput) {
    Image image;
    Plan plan{f, records, standIn, nullptr, {}, 0, 0, 0};
    Bytes numbered, firstRewritten;
    if (f.form && f.formLaidAnew) {
        plan.head.push_back(ofData(f.form->data, FC_MARKER_FORM, FC_FORM_DATA));
    } else if (f.form) {
        plan.head.push_back(ofBlocks(*f.form, FC_MARKER_FORM, FC_FORM_DATA));
    } else {
        numbered = numberedForm(f.fields);
        plan.head.push_back(ofData(numbered, FC_MARKER_FORM, FC_FORM_DATA));
    }
    if (f.newVariant && f.spec) plan.head.push_back(ofBlocks(*f.spec, FC_MARKER_SPEC, FC_SPEC_DATA));
    if (!f.newVariant && !standIn && !records.empty()) {
        const Object &o = *records.front();
        const bool partial = o.status == Status::Partial;
        const Bytes gathered = partial ? Bytes() : gatherData(f.file, o.blocks, FC_RECORD_DATA);
        const Bytes &data = partial ? o.data : gathered;
        if (oldFirstRecordCutsFields(data, f.fields)) {
            firstRewritten = oldFirstRecord(data, f.fields);
            plan.firstRewritten = &firstRewritten;
        }
    }
    plan.place();
    image.fitted = standIn ? 0 : plan.placed;
    if (plan.recordCount() > 0 && plan.placed == 0) return image;
    const int count = static_cast<int>(plan.placed);
    const std::size_t size = at(plan.blocks);
    if (mayBeInput) {
        Comparer same(f.file, size);
        layOut(same, plan, count);
        if (!same.differs()) {
            image.sameAsInput = true;
            return image;
        }
    }
    Writer w(f.file, size);
    layOut(w, plan, count);
    image.bytes = w.take();
    return image;
}

} // namespace

Image layOutImage(const Findings &f, const ImageRecords &records) {
    const Bytes standIn = standInRecord(f);
    return build(f, records.records, records.standIn ? &standIn : nullptr, !records.standIn);
}

std::vector<unsigned char> layOutEmpty(const Findings &f) { return build(f, {}, nullptr, false).bytes; }

} // namespace fcdb::recovery
