// detector_test.cpp: choosing the code page of a database's texts: one file per code page in a
// language it served, ASCII-only files, a file that mixes two code pages, and the pass over the
// file that gathers the text.
#include "encoding/decoder.h"
#include "core/error.h"
#include "inspect/header.h"
#include "encoding/choice.h"
#include "encoding/database_text.h"
#include "encoding/language_tables.h"

#include "fcwriter.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

namespace {

using namespace fcdb;

// UTF-8 text in a code page's bytes (every character must be held).
std::string encode(const std::string &utf8, const std::string &page) {
    iconv_t cd = iconv_open(page.c_str(), "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << page;
    std::string out(utf8.size() * 2 + 8, '\0');
    char *in = const_cast<char *>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char *dst = out.data();
    EXPECT_EQ(iconv(cd, &in, &inLeft, &dst, &outLeft), 0u) << utf8 << " in " << page;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Characters of 0x80 and above as the format stores them: attributed, keeping their high bit.
fcw::Bytes stored(const std::string &bytes) {
    fcw::Bytes out;
    for (const char ch : bytes) {
        out.push_back(static_cast<uint8_t>(ch));
        if (static_cast<uint8_t>(ch) >= 0x80) out.push_back(0x08);
    }
    return out;
}

// A database whose field names and values are the given texts, already in the code page's bytes:
// one field named by the first, a record for each of the others.
fcw::Bytes database(const std::vector<std::string> &texts, bool newVariant = true) {
    fcw::Database db;
    db.newVariant = newVariant;
    db.formItems.push_back(fcw::Cat({fcw::Name(texts.front()), fcw::Plain(":___")}));
    for (std::size_t i = 1; i < texts.size(); ++i) db.records.push_back({stored(texts[i])});
    return fcw::Write(db).bytes;
}

EncodingChoice detect(const fcw::Bytes &file) {
    const std::span<const unsigned char> bytes(file.data(), file.size());
    return chooseEncoding(EncodingOption(), bytes, readHeader(bytes));
}

bool served(const std::string &page, const std::string &language) {
    for (std::size_t c = 0; c < detect::kCodePageCount; ++c) {
        const detect::CodePageTable &t = detect::kCodePageTables[c];
        if (t.name != page) continue;
        for (std::size_t k = 0; k < t.languageCount; ++k)
            if (detect::kLanguages[t.languages[k]].name == language) return true;
    }
    return false;
}

std::string decoded(const std::string &bytes, const std::string &encoding) {
    TextDecoder d(encoding);
    return d.toUtf8(bytes);
}

TEST(Detector, ReadsEachCodePageInALanguageItServed) {
    struct Case {
        std::string page;
        std::vector<std::string> texts; // UTF-8: the field's name, then one value a record
        bool sure;                      // confidence at or above 0.9, and no warning
    };
    const Case cases[] = {
        {"CP437", {"Straße", "Müller Bäckerei", "Größe für Übung", "Köln", "Jürgen Schäfer", "Flußufer"}, true},
        {"CP850", {"Øresund", "Søren Østergård", "Ærø Næstved", "Frøken Ålborg", "Dronning Margrethe"}, true},
        {"CP865", {"Tromsø", "Bodø Ørland", "Ærlig Østfold", "Sjøfart", "Bjørn Kjærstad"}, true},
        {"CP852", {"Łódź", "Gdańsk Kraków", "zażółć gęślą jaźń", "Wrocław", "Świętokrzyskie"}, true},
        {"CP860", {"Conceição", "São João", "informações irmãs", "Portimão", "Guimarães"}, true},
        {"CP863", {"CÔTE", "À LA PLAGE", "ÉTÉ ÊTRE", "HÔTEL CHÂTEAU", "ÎLE D'ORLÉANS", "CRÈME BRÛLÉE"}, true},
        {"CP866", {"Москва", "Санкт-Петербург", "Новосибирск", "Екатеринбург", "улица Ленина"}, true},
        {"CP737", {"Αθηνα", "Θεσσαλονικη", "Πειραιας", "Ηρακλειο", "οδος Ερμου"}, true},
        {"CP857", {"İstanbul", "Şişli Güneş", "Iğdır Çanakkale", "Muğla", "Öğretmen"}, true},
        {"CP862", {"ירושלים", "תל אביב", "חיפה", "באר שבע", "רחוב הרצל"}, true},
        // One character that reads otherwise in CP437 (ã), and the rest read alike: the words say which.
        {"CP850",
         {"Nome", "Conceição", "José André", "café com leite", "pé de moleque", "Hélio Antônio", "Amélia",
          "você está lá"},
         true},
        // One letter outside ASCII: the fallback, read as before without a word.
        {"CP850", {"Name", "S\xC3\xB8ren"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page + " " + c.texts.front());
        std::vector<std::string> bytes;
        for (const auto &t : c.texts) bytes.push_back(encode(t, c.page));
        const EncodingChoice choice = detect(database(bytes));
        ASSERT_TRUE(choice.guess);
        const EncodingGuess &g = *choice.guess;
        EXPECT_FALSE(g.asciiOnly);
        ASSERT_TRUE(g.runnerUp);
        EXPECT_NE(*g.runnerUp, choice.encoding);
        if (c.sure) {
            // Any code page that gives back the same text is right.
            for (std::size_t i = 0; i < c.texts.size(); ++i)
                EXPECT_EQ(decoded(bytes[i], choice.encoding), c.texts[i]) << choice.encoding;
            EXPECT_GE(g.confidence, 0.9);
            EXPECT_FALSE(g.warning) << *g.warning;
        } else {
            EXPECT_EQ(choice.encoding, "CP437");
            EXPECT_LT(g.confidence, 0.9);
            EXPECT_TRUE(g.fellBack);
            EXPECT_FALSE(g.warning);
        }
    }
}

TEST(Detector, AsciiOnlyTextIsReportedAsSuchAndReadAsBefore) {
    for (const bool newVariant : {true, false}) {
        const EncodingChoice choice = detect(database({"Name", "Smith", "Jones & Sons", "12 Main St."}, newVariant));
        ASSERT_TRUE(choice.guess);
        EXPECT_EQ(choice.encoding, "CP437");
        EXPECT_TRUE(choice.guess->asciiOnly);
        EXPECT_FALSE(choice.guess->runnerUp);
        EXPECT_FALSE(choice.guess->warning);
        EXPECT_NE(describeChoice(choice).find("ASCII only"), std::string::npos);
    }
}

// A US file's characters outside ASCII are symbols beside its numbers (enough of them to tell)
// and the frames of its form: CP437, without a doubt to warn of.
TEST(Detector, AUsFilesSymbolsAndFramesKeepCp437) {
    std::vector<std::string> prices = {"Price"};
    for (int i = 0; i < 4; ++i)
        for (const char *v : {"50\x9B", "12\xAB lb", "98.6\xF8",
                              "\xF1"
                              "5",
                              "\x9C"
                              "20",
                              "\x9D"
                              "500"})
            prices.push_back(std::to_string(i) + v);
    const std::vector<std::string> form = {"\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
                                           "\xBA Name \xBA",
                                           "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
                                           "Smith",
                                           "\xDA\xC4\xC4\xBF",
                                           "\xB0\xB1\xB2\xDB",
                                           "Jones & Sons"};
    for (const auto &texts : {prices, form}) {
        SCOPED_TRACE(texts[1]);
        const EncodingChoice choice = detect(database(texts));
        ASSERT_TRUE(choice.guess);
        EXPECT_EQ(choice.encoding, "CP437");
        EXPECT_FALSE(choice.guess->warning) << *choice.guess->warning;
        // Frames read alike in CP862: its Hebrew is no language of the code page chosen.
        EXPECT_TRUE(served("CP437", choice.guess->language)) << describeChoice(choice);
    }
}

TEST(Detector, AFileThatMixesTwoCodePagesWarns) {
    const std::vector<std::string> danish = {"Søren Østergård", "Ærø Næstved", "Frøken Ålborg", "Kærlighed på Fyn"};
    const std::vector<std::string> russian = {"Москва улица", "Санкт-Петербург", "Новосибирск", "Екатеринбург"};
    std::vector<std::string> texts = {"Navn"};
    for (std::size_t i = 0; i < danish.size(); ++i) {
        texts.push_back(encode(danish[i], "CP850"));
        texts.push_back(encode(russian[i], "CP866"));
    }
    const EncodingChoice choice = detect(database(texts));
    ASSERT_TRUE(choice.guess);
    ASSERT_TRUE(choice.guess->warning);
    ASSERT_TRUE(choice.guess->runnerUp);
    EXPECT_NE(choice.guess->warning->find(*choice.guess->runnerUp), std::string::npos) << *choice.guess->warning;
}

TEST(Detector, AGivenEncodingIsTakenAsItIs) {
    const EncodingChoice choice =
        chooseEncoding(EncodingOption::parse("cp850"), std::span<const unsigned char>(), HeaderFacts{});
    EXPECT_EQ(choice.encoding, "cp850");
    EXPECT_FALSE(choice.guess);
    EXPECT_EQ(TextDecoder("auto").toUtf8("\x9B"), "\xC2\xA2"); // with no file to judge: CP437
}

// The user's name read once into its kind, the name kept as written; an unknown or empty name is
// a usage error there, before any file is read.
TEST(EncodingOption, ParsesEachKindAndRefusesUnknownNames) {
    const struct {
        const char *text;
        EncodingOption::Kind kind;
    } cases[] = {
        {"auto", EncodingOption::Kind::Auto},      {"AUTO", EncodingOption::Kind::Auto},
        {"raw", EncodingOption::Kind::Raw},        {"Raw", EncodingOption::Kind::Raw},
        {"cp850", EncodingOption::Kind::CodePage}, {"IBM865", EncodingOption::Kind::CodePage},
    };
    for (const auto &c : cases) {
        const EncodingOption option = EncodingOption::parse(c.text);
        EXPECT_EQ(option.kind(), c.kind) << c.text;
        EXPECT_EQ(option.name(), c.text);
    }
    EXPECT_TRUE(EncodingOption().isAuto());
    for (const char *bad : {"", "no-such-code-page", "auto "})
        EXPECT_THROW(EncodingOption::parse(bad), UsageError) << bad;
    // A choice read back is taken as it is, without asking iconv again.
    EXPECT_EQ(EncodingOption::resolved("raw").kind(), EncodingOption::Kind::Raw);
    EXPECT_EQ(EncodingOption::resolved("CP852").name(), "CP852");
}

// The pass over the file meets every character outside ASCII once, in names and values, in both
// variants, across block ends and old-variant chains, and not the item heads (whose bytes are
// often 0x80 and above) nor the attribute bytes.
TEST(DatabaseText, CountsEachCharacterOutsideAsciiOnce) {
    const std::string u = "\x81"; // u with diaeresis in CP437
    std::string longValue;
    for (int i = 0; i < 150; ++i) longValue += "gr" + u + "n ";
    // A value of 200 bytes: its head's second byte is 0xC8.
    std::string headed(199, 'a');
    headed += u;
    for (const bool newVariant : {true, false}) {
        SCOPED_TRACE(newVariant ? "new" : "old");
        fcw::Database db;
        db.newVariant = newVariant;
        db.formItems = {fcw::Cat({fcw::Name("Gr" + u + "n"), fcw::Plain(":___")}), fcw::Name("Note")};
        db.records = {{stored(longValue), stored("M" + u + "nchen")},
                      {stored(headed), fcw::Cat({fcw::Attributed(0xC8, 0x00), fcw::Plain("x")})}};
        db.shuffleSeed = newVariant ? 0 : 7;
        const fcw::Bytes file = fcw::Write(db).bytes;
        const std::span<const unsigned char> bytes(file.data(), file.size());
        const TextProfile p = profileDatabase(bytes, readHeader(bytes));
        // The last value's attributed character lacks the keep-high attribute: it reads as 'H'.
        EXPECT_EQ(p.nonAscii(), 1u + 150u + 1u + 1u);
        EXPECT_TRUE(p.seen(0x81));
        for (int b = 0x82; b < 0x100; ++b) EXPECT_FALSE(p.seen(static_cast<uint8_t>(b))) << b;
    }
}

} // namespace

// The pass stops once the caller is sure, asked first at kFirstLook characters outside ASCII;
// without a caller to ask it reads on to kEnoughCharacters.
TEST(DatabaseText, StopsOnceTheCallerIsSure) {
    fcw::Database db;
    db.formItems = {fcw::Name("Name")};
    for (int i = 0; i < 2000; ++i) db.records.push_back({stored("M\x81ller " + std::to_string(i))});
    const fcw::Bytes file = fcw::Write(db).bytes;
    const std::span<const unsigned char> bytes(file.data(), file.size());
    EXPECT_EQ(profileDatabase(bytes, readHeader(bytes)).nonAscii(), 2000u);
    std::vector<std::size_t> asked;
    const TextProfile p = profileDatabase(bytes, readHeader(bytes), [&](const TextProfile &seen) {
        asked.push_back(seen.nonAscii());
        return asked.size() == 2;
    });
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], kFirstLook);
    EXPECT_EQ(asked[1], 2 * kFirstLook);
    EXPECT_EQ(p.nonAscii(), 2 * kFirstLook);
}
