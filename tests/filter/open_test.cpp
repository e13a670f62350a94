// open_test.cpp: recognising a database by its header: the results of VwStreamOpen, the order
// of its tests, the variant byte and the OpenInfo record.
#include <gtest/gtest.h>

#include <cstring>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

static fcw::Bytes ValidFile(bool newVariant) {
    return fcw::Write(NamedDb(newVariant, {{"one", "two"}, {"three", "four"}})).bytes;
}

TEST(Open, HeaderResults) {
    struct Case {
        const char *what;
        std::function<fcw::Bytes()> make;
        int16_t expected;
    };
    auto patched = [](bool newVariant, size_t offset, std::vector<uint8_t> bytes) {
        return [=] {
            fcw::Bytes file = ValidFile(newVariant);
            for (size_t i = 0; i < bytes.size(); ++i) file[offset + i] = bytes[i];
            return file;
        };
    };
    std::vector<Case> cases = {
        {"valid new", [] { return ValidFile(true); }, 0},
        {"valid old", [] { return ValidFile(false); }, 0},
        {"empty file: count reads -1, byte 8 reads -1", [] { return fcw::Bytes{}; }, -2},
        {"record count 0 in a valid file", patched(true, 6, {0, 0}), -3},
        {"record count 0 before any signature", [] { return fcw::Bytes{1, 2, 3, 4, 5, 6, 0, 0, 'x', 'y'}; }, -3},
        {"six bytes and no count", [] { return fcw::Bytes{1, 2, 3, 4, 5, 6}; }, -2},
        {"signature length not 12", patched(true, 8, {11}), -2},
        {"lower-case signature", patched(true, 9, {'g', 'e', 'r', 'b', 'i', 'l', 'd', 'b'}), -2},
        {"last signature letter wrong", patched(false, 16, {'C'}), -2},
        {"a text file",
         [] {
             const char *t = "Name,City\nAnn,Oslo\n";
             return fcw::Bytes(t, t + strlen(t));
         },
         -2},
    };
    for (const Case &c : cases) {
        TestHost host(c.make());
        EXPECT_EQ(host.Open(), c.expected) << c.what;
    }
}

TEST(Open, HeaderIsReadWithOne64ByteRead) {
    TestHost host(ValidFile(true));
    ASSERT_EQ(host.Open(), 0);
    ASSERT_GE(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].kind, HostCall::Seek);
    EXPECT_EQ(host.calls[0].b, 0);
    EXPECT_EQ(host.calls[1].kind, HostCall::Read);
    EXPECT_EQ(host.calls[1].a, 64);
    EXPECT_EQ(host.calls[1].b, 0);
    // The field count and column-spec block words lie inside those 64 bytes: the next host call is
    // the structure check's first position test, at the form's last byte.
    EXPECT_EQ(host.calls[2].kind, HostCall::Seek);
    EXPECT_EQ(host.calls[2].b, 8 * 128 + 127);
}

// The first refill after the header shows the variant: the new structure scan asks for 4
// bytes, the old chain walk for 8.
static int FirstReadSizeAfterHeader(const TestHost &host) {
    auto reads = host.InputCalls();
    return reads.size() > 1 ? reads[1].a : -1;
}

TEST(Open, OnlyTheCharacter3SelectsTheNewVariant) {
    for (char variant : {'2', ' ', 'X', '4'}) {
        fcw::Bytes file = ValidFile(false);
        file[17] = static_cast<uint8_t>(variant);
        TestHost host(file);
        EXPECT_EQ(host.Open(), 0) << variant;
        EXPECT_EQ(FirstReadSizeAfterHeader(host), 8) << variant;
    }
    TestHost host(ValidFile(true));
    ASSERT_EQ(host.Open(), 0);
    EXPECT_EQ(FirstReadSizeAfterHeader(host), 4);
}

TEST(Open, OpenInfoIsFilledWhateverTheFile) {
    for (const fcw::Bytes &file : {ValidFile(true), fcw::Bytes{'h', 'e', 'l', 'l', 'o'}, fcw::Bytes{}}) {
        OpenInfo info;
        std::memset(&info, 0xAB, sizeof info);
        TestHost host(file);
        host.Open(&info);
        EXPECT_EQ(info.hostWord, 0xABABABABu);
        EXPECT_EQ(info.flags, 65792u);
        EXPECT_STREQ(info.formatName, "First Choice (Database)");
    }
}

TEST(Open, ReopeningStartsAfresh) {
    TestHost host(ValidFile(true));
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.Read();
    ASSERT_EQ(host.Records().size(), 2u);
    host.ClearCalls();
    ASSERT_EQ(host.Open(), 0);
    EXPECT_EQ(host.GetData().recordIndex, 0);
    host.Read();
    EXPECT_EQ(host.Records().size(), 2u);
}
