// field_defs_test.cpp: the section announcement and the field definitions: names read from
// the form's name-marked characters, widths, and the FieldDefRecord the host receives.
#include <gtest/gtest.h>

#include <cstring>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

using fcw::Cat;
using fcw::Name;
using fcw::Plain;

static std::vector<std::string> NamesOf(fcw::Database db, std::unique_ptr<TestHost> *keep = nullptr) {
    auto host = std::make_unique<TestHost>(fcw::Write(db).bytes);
    EXPECT_EQ(host->Open(), 0);
    host->Section();
    std::vector<std::string> names;
    for (const FieldSeen &f : host->Fields()) names.push_back(f.name);
    if (keep) *keep = std::move(host);
    return names;
}

static fcw::Database WithForm(bool newVariant, std::vector<fcw::Bytes> items) {
    fcw::Database db = NamedDb(newVariant, {std::vector<std::string>(items.size(), "v")});
    db.formItems = std::move(items);
    return db;
}

TEST(FieldDefs, NamesFromNameMarkedCharacters) {
    struct Case {
        const char *what;
        fcw::Bytes item;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"layout after the name", Cat({Name("Last Name"), Plain(":____")}), "Last Name"},
        {"colon inside the name", Name("Phone:"), "Phone"},
        {"layout before the name", Cat({Plain("  >> "), Name("City")}), "City"},
        {"45 characters cut to 39", Name(std::string(45, 'N')), std::string(39, 'N')},
        {"layout between name parts is passed over", Cat({Name("City"), Plain("xx"), Name("Zip")}), "CityZip"},
        {"plain spaces between name parts stay", Cat({Name("City"), Plain("  "), Name("Zip")}), "City  Zip"},
        {"trailing name-marked blanks dropped", Name("Zip   "), "Zip"},
        {"underscores only: the last character", Plain("____"), "_"},
        {"plain text ending in a colon", Plain("Note:"), ""},
        {"plain text ending in a space", Plain("Note "), ""},
        {"a continuation mark does not join the name", Cat({Name("Ab"), fcw::Continuation(0xC3), Name("d")}), "Abd"},
        {"the name mark with the continuation mark does not join it either",
         Cat({Name("Ab"), fcw::Attributed(0xC3, 0x10, 0x01), Name("d")}), "Abd"},
        {"an attributed 0x80 without bit 0x08 is a space in a name",
         Cat({Name("Ab"), fcw::Attributed(0x80, 0x10), Name("d")}), "Ab d"},
    };
    for (bool newVariant : kVariants) {
        std::vector<fcw::Bytes> items;
        for (const Case &c : cases) items.push_back(c.item);
        items.push_back(Name("Last"));
        auto names = NamesOf(WithForm(newVariant, items));
        ASSERT_EQ(names.size(), items.size());
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(names[i], cases[i].name) << VariantName(newVariant) << ": " << cases[i].what;
        // Every item used up exactly one field: the last one still lines up.
        EXPECT_EQ(names.back(), "Last");
    }
}

// Writes raw form bytes (item heads included) into the one-block form, from its data start.
static fcw::Bytes WithRawForm(fcw::Database db, const fcw::Bytes &raw) {
    fcw::Written w = fcw::Write(db);
    size_t at = static_cast<size_t>(w.formBlocks[0]) * 128 + 8;
    for (size_t i = 0; i < 120; ++i) w.bytes[at + i] = i < raw.size() ? raw[i] : 0;
    return w.bytes;
}

TEST(FieldDefs, ZeroLengthHeadStillTakesOneCharacter) {
    fcw::Database db = NamedDb(true, {{"v", "v"}});
    struct Case {
        fcw::Bytes raw;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // A plain character after it: an empty name; the next field starts after that character.
        {{0, 0, 'x', 0, 2, 0xC2, 0x10}, {"", "B"}},
        // A continuation-marked one: the search goes on into the next item for the same field.
        {{0, 0, 0xA0, 0x40, 0x01, 0, 2, 0xC2, 0x10, 0, 2, 0xC3, 0x10}, {"B", "C"}},
    };
    for (const Case &c : cases) {
        TestHost host(WithRawForm(db, c.raw));
        ASSERT_EQ(host.Open(), 0);
        host.Section();
        std::vector<std::string> names;
        for (const FieldSeen &f : host.Fields()) names.push_back(f.name);
        EXPECT_EQ(names, c.names);
    }
}

TEST(FieldDefs, SectionCallsAndRecordBytes) {
    fcw::Database db = WithForm(true, {Name("LongerName"), Name("Ab")});
    db.columnSpec = std::vector<fcw::Bytes>{Plain("W30"), Plain("W4")};
    TestHost host(fcw::Write(db).bytes);
    ASSERT_EQ(host.Open(), 0);
    int32_t before = host.GetData().savedPos;
    host.ClearCalls();
    host.Section();
    std::vector<HostCall> so;
    for (const HostCall &c : host.calls)
        if (c.kind != HostCall::Read && c.kind != HostCall::Seek) so.push_back(c);
    ASSERT_EQ(so.size(), 6u);
    EXPECT_EQ(so[0].kind, HostCall::Section18);
    EXPECT_EQ(std::vector<int32_t>({so[0].a, so[0].b, so[0].c}), std::vector<int32_t>({2, 0, 0}));
    EXPECT_EQ(so[1].kind, HostCall::Section99);
    EXPECT_EQ(std::vector<int32_t>({so[1].a, so[1].b, so[1].c, so[1].d}), std::vector<int32_t>({84, 2415020, 1, 0}));
    EXPECT_EQ(so[2].kind, HostCall::FieldsBegin);
    EXPECT_EQ(so[3].kind, HostCall::FieldDef);
    EXPECT_EQ(so[4].kind, HostCall::FieldDef);
    EXPECT_EQ(so[5].kind, HostCall::FieldsEnd);

    const FieldDefRecord &first = so[3].def;
    EXPECT_EQ(first.size, 68u);
    EXPECT_EQ(first.width, 30u);
    EXPECT_STREQ(first.name, "LongerName");
    EXPECT_EQ(first.type, 12u);
    EXPECT_EQ(first.flags, 1u);
    for (uint8_t b : first.reserved) EXPECT_EQ(b, 0);
    // The record is reused: a shorter name leaves the rest of the longer one behind its zero.
    const FieldDefRecord &second = so[4].def;
    EXPECT_EQ(second.width, 4u);
    EXPECT_EQ(std::memcmp(second.name, "Ab\0gerName\0", 11), 0);

    // The input is back at the first record.
    host.Tell();
    EXPECT_EQ(host.GetData().savedPos, before);
}

TEST(FieldDefs, NoFieldsStillSendsOneDefinition) {
    // An old first record that starts with an empty item counts no fields.
    fcw::Database db = NamedDb(false, {{"", "x"}});
    EXPECT_EQ(NamesOf(db).size(), 1u);
}

TEST(FieldDefs, FewerNamesThanFieldsEndsWithEmptyNames) {
    for (bool newVariant : kVariants) {
        for (int fields : {3, 300}) {
            fcw::Database db =
                NamedDb(newVariant, {std::vector<std::string>(fields, "v"), {std::vector<std::string>(fields, "w")}});
            db.formItems = {Name("Only")};
            if (newVariant) db.fieldCount = static_cast<int16_t>(fields);
            auto names = NamesOf(db);
            ASSERT_EQ(names.size(), static_cast<size_t>(fields)) << VariantName(newVariant);
            EXPECT_EQ(names[0], "Only");
            for (int i = 1; i < fields; ++i) EXPECT_EQ(names[i], "") << VariantName(newVariant) << " field " << i;
        }
    }
}

TEST(FieldDefs, OldFormChainRunningOutEndsTheSearch) {
    // A form chain that ends in the middle of a name search: past the chain's end every byte
    // would read as a name-marked continuation, so the search has to stop there.
    fcw::Database db = NamedDb(false, {std::vector<std::string>(60, "v")});
    db.formItems.clear();
    for (int i = 0; i < 60; ++i) db.formItems.push_back(fcw::Continuation(0xC1));
    std::unique_ptr<TestHost> host;
    auto names = NamesOf(db, &host);
    ASSERT_EQ(names.size(), 60u);
    for (const std::string &name : names) EXPECT_EQ(name, "");
    EXPECT_EQ(host->CallsOf(HostCall::FieldsEnd).size(), 1u);
}
