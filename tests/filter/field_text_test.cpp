// field_text_test.cpp: a field value as the host receives it: blanks dropped around it, line
// breaks joined, the 1024-character cut, and the pieces of at most 128 characters.
#include <gtest/gtest.h>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

// Text calls for one field value, in order: (kind, length, more).
struct Piece {
    HostCall::Kind kind;
    int32_t length, more;
    bool operator==(const Piece &) const = default;
};

static std::unique_ptr<TestHost> ReadOne(const fcw::Database &db) {
    auto host = std::make_unique<TestHost>(fcw::Write(db).bytes);
    EXPECT_EQ(host->Open(), 0);
    host->Section();
    host->ClearCalls();
    host->Read();
    return host;
}

TEST(FieldText, Cleaning) {
    struct Case {
        std::string stored, delivered;
    };
    const std::vector<Case> cases = {
        {"  Smith  ", "Smith"},        {"data-\rbase", "data-base"}, {"data\rbase", "data base"},
        {"data \rbase", "data  base"}, {"\r\r  abc", "abc"},         {"a  b   c", "a  b   c"},
        {"one\r\rtwo", "one  two"},    {"end-\r\rnext", "end-next"}, {"tab\there", "tabhere"},
        {"trail \r \r", "trail"},
    };
    for (bool newVariant : kVariants) {
        std::vector<std::string> values;
        for (const Case &c : cases) values.push_back(c.stored);
        fcw::Database db = NamedDb(newVariant, {values});
        auto records = ReadOne(db)->Records();
        ASSERT_EQ(records.size(), 1u);
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(records[0][i], cases[i].delivered) << VariantName(newVariant) << " '" << cases[i].stored << "'";
    }
}

TEST(FieldText, AttributedLineBreakIsDroppedAndHighCharactersKept) {
    fcw::Database db = NamedDb(true, {{"x", "y"}});
    db.records[0][0] = fcw::Cat({fcw::Plain("a"), fcw::Attributed(0x8D, 0x00), fcw::Plain("b"),
                                 fcw::Attributed(0x81, 0x08), fcw::Attributed(0xA0, 0x00), fcw::Plain("c")});
    auto records = ReadOne(db)->Records();
    EXPECT_EQ(records[0][0], "ab\x81 c");
}

TEST(FieldText, PiecesOf128) {
    struct Case {
        size_t length;
        std::vector<Piece> pieces;
    };
    using K = HostCall;
    const std::vector<Case> cases = {
        {0, {{K::Text, 0, 0}}},
        {5, {{K::Text, 5, 0}}},
        {128, {{K::Text, 128, 0}}},
        {129, {{K::Text, 128, 1}, {K::TextMore, 1, 0}}},
        {256, {{K::Text, 128, 1}, {K::TextMore, 128, 0}}},
        {2000,
         {{K::Text, 128, 1},
          {K::TextMore, 128, 1},
          {K::TextMore, 128, 1},
          {K::TextMore, 128, 1},
          {K::TextMore, 128, 1},
          {K::TextMore, 128, 1},
          {K::TextMore, 128, 1},
          {K::TextMore, 128, 0}}},
    };
    for (const Case &c : cases) {
        std::string value;
        for (size_t i = 0; i < c.length; ++i) value += static_cast<char>('A' + i % 26);
        auto host = ReadOne(NamedDb(true, {{value}}));
        std::vector<Piece> pieces;
        std::string joined;
        for (const HostCall &call : host->calls) {
            if (call.kind == HostCall::Text || call.kind == HostCall::TextMore) {
                pieces.push_back({call.kind, call.a, call.b});
                joined += call.text;
            }
        }
        EXPECT_EQ(pieces, c.pieces) << c.length;
        EXPECT_EQ(joined, value.substr(0, 1024)) << c.length;
    }
}

TEST(FieldText, BlanksAtTheCut) {
    // Blanks are still tracked beyond the 1024th character: a value whose stored part ends in
    // a blank keeps it when the value goes on past the cut.
    std::string value = std::string(1023, 'a') + " b";
    auto records = ReadOne(NamedDb(true, {{value}}))->Records();
    EXPECT_EQ(records[0][0], std::string(1023, 'a') + " ");
    value = std::string(1020, 'a') + "   " + std::string(10, ' ');
    records = ReadOne(NamedDb(true, {{value}}))->Records();
    EXPECT_EQ(records[0][0], std::string(1020, 'a'));
}

TEST(FieldText, NegativeLengthConsumesOnlyTheHead) {
    // The first item's content is itself a well-formed item; announcing the first with a
    // negative length makes the next field read that inner item.
    for (bool newVariant : kVariants) {
        // The second record, since the old variant counts its fields in the first.
        fcw::Database db = NamedDb(newVariant, {{"aaaa", "bb"}, {"xxxx", "yy"}});
        db.records[1][0] = fcw::Bytes{0x00, 0x02, 'h', 'i'};
        fcw::Written w = fcw::Write(db);
        size_t head = static_cast<size_t>(w.recordBlocks[1][0]) * 128 + 4;
        w.bytes[head] = 0x80;
        TestHost host(w.bytes);
        ASSERT_EQ(host.Open(), 0);
        host.Section();
        host.ClearCalls();
        host.Read();
        auto texts = host.CallsOf(HostCall::Text);
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[2].a, 0);
        EXPECT_EQ(texts[2].b, 0);
        EXPECT_EQ(texts[3].text, "hi") << VariantName(newVariant);
    }
}

// Byte i of a record's data stream: its first block's data begins at byte 4, every further
// block's at byte 2.
static size_t RecordStreamByte(const std::vector<int> &blocks, size_t i) {
    if (i < 124) return static_cast<size_t>(blocks[0]) * 128 + 4 + i;
    i -= 124;
    return static_cast<size_t>(blocks[1 + i / 126]) * 128 + 2 + i % 126;
}

// An item's announced length, not the bytes that follow it, ends its text, however the item
// lies against the edges of blocks and of the reader's buffer. The item under test is the
// record's last, holding runs of visible characters and single spaces; its head is cut to a
// length that ends inside a run, at its end, on the space after it, or inside the next run, so
// visible bytes follow where the item ends. A value of such characters read byte by byte is the
// first L bytes with the blanks around them dropped.
TEST(FieldText, TheAnnouncedLengthEndsTheText) {
    const std::string content = "abcdefghijkl mnopqrstuvwx yzABCDEFGHIJ KLMNOPQRSTUVWXYZ0123456789";
    const int lengths[] = {1, 5, 8, 9, 12, 13, 14, 20, 25, 26, 33, 38, 40};
    auto byteByByte = [&](int length) {
        std::string taken = content.substr(0, static_cast<size_t>(length));
        size_t first = taken.find_first_not_of(' ');
        return first == std::string::npos ? std::string()
                                          : taken.substr(first, taken.find_last_not_of(' ') - first + 1);
    };
    for (bool newVariant : kVariants) {
        for (int before = 1; before <= 300; ++before) {
            // The first record sets the old variant's field count; the second is the one read.
            fcw::Database db =
                NamedDb(newVariant, {{"x", "y"}, {std::string(static_cast<size_t>(before), 'p'), content}});
            fcw::Written w = fcw::Write(db);
            for (int length : lengths) {
                fcw::Bytes file = w.bytes;
                const size_t head = 2 + static_cast<size_t>(before);
                file[RecordStreamByte(w.recordBlocks[1], head)] = 0;
                file[RecordStreamByte(w.recordBlocks[1], head + 1)] = static_cast<uint8_t>(length);
                TestHost host(file);
                ASSERT_EQ(host.Open(), 0);
                host.Section();
                host.Read();
                auto records = host.Records();
                ASSERT_EQ(records.size(), 2u);
                ASSERT_EQ(records[1].size(), 2u);
                EXPECT_EQ(records[1][1], byteByByte(length))
                    << VariantName(newVariant) << ", " << before << " bytes before, length " << length;
            }
        }
    }
}

// Every kind of value gives the same text wherever its item lies: wholly inside a block and the
// reader's buffer (where whole items and runs of eight bytes are taken at once), or across the
// edge of a block or of the buffer (where some of it goes character by character). The values
// follow a pad item whose length moves them across every offset of both edges.
TEST(FieldText, SameTextWhereverTheItemLies) {
    struct Case {
        fcw::Bytes stored;
        std::string delivered;
    };
    std::string words;
    while (words.size() < 1200) words += "one two-\rthree  four\rfive\x7f\r";
    std::string joined;
    for (char c : words) {
        if (c != '\r')
            joined += c;
        else if (joined.back() != '-')
            joined += ' ';
    }
    const std::vector<Case> cases = {
        {fcw::Plain("Smith"), "Smith"},
        {fcw::Plain("a  b   c"), "a  b   c"},
        {fcw::Plain("  around  "), "around"},
        {fcw::Plain("end "), "end"},
        {fcw::Plain("   "), ""},
        {fcw::Plain(""), ""},
        {fcw::Plain("tab\there\x01"), "tabhere"},
        {fcw::Plain("\r\r  x \r "), "x"},
        {fcw::Plain("data-\rbase one\rtwo"), "data-base one two"},
        {fcw::Cat({fcw::Plain("ab"), fcw::Attributed(0x8D, 0x00), fcw::Plain("cd"), fcw::Attributed(0xC1, 0x00),
                   fcw::Attributed(0xC2, 0x00, 0x01), fcw::Attributed(0xA0, 0x00), fcw::Plain("e")}),
         "abcdAB e"},
        // An attributed 0x80 without bit 0x08 is 0 in a value, and dropped: only a field name makes it a space.
        {fcw::Cat({fcw::Plain("a"), fcw::Attributed(0x80, 0x00), fcw::Plain("b")}), "ab"},
        {fcw::Cat({fcw::Plain("a"), fcw::Attributed(0x80, 0x10), fcw::Plain("b")}), "ab"},
        // Accented text: attributed letters among plain ones, attributed blanks around the value
        // and inside it, an attributed control character, one with an extra byte.
        {fcw::Cat({fcw::Plain("M"), fcw::Attributed(0x84, 0x08), fcw::Plain("rion Qu"), fcw::Attributed(0x81, 0x08),
                   fcw::Plain("ill"), fcw::Attributed(0x94, 0x08)}),
         "M\x84rion Qu\x81ill\x94"},
        {fcw::Cat({fcw::Attributed(0xA0, 0x00), fcw::Plain(" x"), fcw::Attributed(0xA0, 0x00), fcw::Plain(" "),
                   fcw::Attributed(0xA0, 0x00)}),
         "x"},
        {fcw::Cat({fcw::Plain("a "), fcw::Attributed(0x8D, 0x00), fcw::Attributed(0xA0, 0x00), fcw::Plain("b"),
                   fcw::Attributed(0x9F, 0x00)}),
         "a  b"},
        {fcw::Cat({fcw::Plain(" "), fcw::Attributed(0x9F, 0x00), fcw::Plain(" ")}), ""},
        {fcw::Cat({fcw::Attributed(0xE1, 0x48, 0x02), fcw::Plain("b"), fcw::Attributed(0xE2, 0x40, 0x01)}), "\xE1"
                                                                                                            "bb"},
        {fcw::Plain(std::string(1030, 'x')), std::string(1024, 'x')},
        {fcw::Plain(std::string(1023, 'a') + " b"), std::string(1023, 'a') + " "},
        {fcw::Plain(std::string(1020, 'a') + "   " + std::string(10, ' ')), std::string(1020, 'a')},
        {fcw::Plain(std::string(1020, 'a') + "bcdef g   "), std::string(1020, 'a') + "bcde"},
        {fcw::Plain(std::string(1017, 'a') + "bcdefghijk  "), std::string(1017, 'a') + "bcdefgh"},
        {fcw::Plain(std::string(1100, 'x') + "abc defg" + std::string(20, ' ')), std::string(1024, 'x')},
        {fcw::Plain(words), joined.substr(0, 1024)},
    };
    for (bool newVariant : kVariants) {
        for (int before = 0; before <= 530; ++before) {
            // The first record sets the old variant's field count; the second is the one read.
            std::vector<fcw::Bytes> first(cases.size() + 1, fcw::Plain("f"));
            std::vector<fcw::Bytes> second = {fcw::Plain(std::string(static_cast<size_t>(before), 'p'))};
            for (const Case &c : cases) second.push_back(c.stored);
            std::vector<std::string> names(cases.size() + 1, "f");
            fcw::Database db = NamedDb(newVariant, {names});
            db.records = {first, second};
            auto records = ReadOne(db)->Records();
            ASSERT_EQ(records.size(), 2u);
            ASSERT_EQ(records[1].size(), cases.size() + 1);
            for (size_t i = 0; i < cases.size(); ++i)
                ASSERT_EQ(records[1][i + 1], cases[i].delivered)
                    << VariantName(newVariant) << ", " << before << " bytes before, case " << i;
        }
    }
}
