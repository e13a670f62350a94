// image.cpp: the repaired database image. Objects are laid out one after the other, each in as
// many blocks as its data needs: new-variant runs with their markers and counts, old-variant
// chains linked block by block.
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

void putWord(Bytes &b, std::size_t at, int value) {
    b[at] = static_cast<unsigned char>(value & 0xFF);
    b[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

long blocksFor(std::size_t dataSize, int firstDataOffset) {
    const auto first = static_cast<std::size_t>(firstDataSize(firstDataOffset));
    if (dataSize <= first) return 1;
    return 1 + static_cast<long>((dataSize - first + kFurtherData - 1) / kFurtherData);
}

// Appends an object's blocks; returns its first block. New variant: a run, each block starting
// with its marker (the first with the block count too). Old variant: a chain of consecutive
// blocks, each linking to the next.
long appendObject(Bytes &img, bool newVariant, uint8_t marker, const Bytes &data, int firstDataOffset) {
    const long first = static_cast<long>(img.size() / FC_BLOCK_SIZE);
    const long count = blocksFor(data.size(), firstDataOffset);
    img.resize(img.size() + static_cast<std::size_t>(count) * FC_BLOCK_SIZE, 0);
    std::size_t taken = 0;
    for (long k = 0; k < count; ++k) {
        const std::size_t base = static_cast<std::size_t>(first + k) * FC_BLOCK_SIZE;
        if (newVariant) {
            img[base] = k == 0 ? marker : static_cast<unsigned char>(marker & FC_MARKER_FURTHER);
            if (k == 0) putWord(img, base + FC_RUN_COUNT, static_cast<int>(count));
        } else {
            putWord(img, base + FC_CHAIN_LINK, k + 1 < count ? static_cast<int>(first + k + 1) : FC_NO_BLOCK);
        }
        const std::size_t at = base + static_cast<std::size_t>(k == 0 ? firstDataOffset : FC_FURTHER_DATA);
        const std::size_t n = std::min<std::size_t>(base + FC_BLOCK_SIZE - at, data.size() - taken);
        if (n) std::memcpy(img.data() + at, data.data() + taken, n);
        taken += n;
    }
    return first;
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

Bytes header(const Findings &f) {
    Bytes h(FC_BLOCK_SIZE, 0);
    // Header bytes the readers do not use are kept as the file had them.
    if (f.header.hasSignature)
        std::memcpy(h.data(), f.file.data(), std::min<std::size_t>(FC_BLOCK_SIZE, f.file.size()));
    h[FC_HEADER_SIGNATURE] = FC_SIGNATURE_LENGTH;
    std::memcpy(h.data() + FC_HEADER_SIGNATURE_NAME, FC_SIGNATURE_NAME, FC_SIGNATURE_NAME_LENGTH);
    if (f.newVariant)
        h[FC_HEADER_VARIANT] = FC_VARIANT_NEW;
    else if (!f.header.hasSignature || h[FC_HEADER_VARIANT] == FC_VARIANT_NEW)
        h[FC_HEADER_VARIANT] = '2';
    if (!f.header.hasSignature) h[FC_HEADER_VARIANT + 1] = h[FC_HEADER_VARIANT + 2] = h[FC_HEADER_VARIANT + 3] = ' ';
    return h;
}

Bytes layOut(const Findings &f, const std::vector<const Bytes *> &records, int count) {
    Bytes img = header(f);
    if (f.newVariant) img.resize(static_cast<std::size_t>(FC_NEW_HEADER_BLOCKS) * FC_BLOCK_SIZE, 0);
    const Bytes form = f.form ? f.form->data : numberedForm(f.fields);
    const long formBlock = appendObject(img, f.newVariant, FC_MARKER_FORM, form, FC_FORM_DATA);
    long specBlock = FC_NO_BLOCK;
    if (f.newVariant && f.spec) specBlock = appendObject(img, true, FC_MARKER_SPEC, f.spec->data, FC_SPEC_DATA);
    long firstRecord = FC_NO_BLOCK, previous = FC_NO_BLOCK;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Bytes rewritten;
        const Bytes *data = records[i];
        if (!f.newVariant && i == 0) data = &(rewritten = oldFirstRecord(*records[i], f.fields));
        const long b = appendObject(img, f.newVariant, FC_MARKER_RECORD, *data, FC_RECORD_DATA);
        if (firstRecord == FC_NO_BLOCK) firstRecord = b;
        if (!f.newVariant) {
            putWord(img, static_cast<std::size_t>(b) * FC_BLOCK_SIZE + FC_CHAIN_NEXT_RECORD, FC_NO_BLOCK);
            if (previous != FC_NO_BLOCK)
                putWord(img, static_cast<std::size_t>(previous) * FC_BLOCK_SIZE + FC_CHAIN_NEXT_RECORD,
                        static_cast<int>(b));
        }
        previous = b;
    }
    putWord(img, FC_HEADER_FORM_BLOCK, static_cast<int>(formBlock));
    putWord(img, FC_HEADER_RECORD_COUNT, count);
    if (f.newVariant) {
        putWord(img, FC_HEADER_LAST_BLOCK, static_cast<int>(img.size() / FC_BLOCK_SIZE - 1));
        putWord(img, FC_HEADER_FIELD_COUNT, f.fields); // 32768 is stored as 0x8000, as the filter reads it
        putWord(img, FC_HEADER_SPEC_BLOCK, static_cast<int>(specBlock));
    } else {
        putWord(img, FC_HEADER_FIRST_RECORD, static_cast<int>(firstRecord));
    }
    return img;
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

} // namespace

std::vector<unsigned char> layOutImage(const Findings &f, const ImageRecords &records, std::size_t &fitted) {
    const Bytes standIn = standInRecord(f);
    std::vector<const Bytes *> list = records.data;
    if (records.standIn) list = {&standIn};
    // Leave out the last records until the image fits block numbers of 16 bits.
    long blocks = f.newVariant ? FC_NEW_HEADER_BLOCKS : 1;
    blocks += blocksFor(f.form ? f.form->data.size() : numberedForm(f.fields).size(), FC_FORM_DATA);
    if (f.newVariant && f.spec) blocks += blocksFor(f.spec->data.size(), FC_SPEC_DATA);
    std::size_t n = 0;
    for (; n < list.size(); ++n) {
        // The old variant's first record may grow by a byte for each empty value.
        const std::size_t grow = !f.newVariant && n == 0 ? static_cast<std::size_t>(f.fields) : 0;
        const long more = blocksFor(list[n]->size() + grow, FC_RECORD_DATA);
        if (blocks + more > FC_MAX_BLOCKS) break;
        blocks += more;
    }
    fitted = records.standIn ? 0 : n;
    if (n == 0) return {};
    list.resize(n);
    return layOut(f, list, static_cast<int>(n));
}

std::vector<unsigned char> layOutEmpty(const Findings &f) {
    Bytes img = layOut(f, {}, 0);
    return img;
}

} // namespace fcdb::recovery
