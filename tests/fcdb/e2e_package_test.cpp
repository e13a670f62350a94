// e2e_package_test.cpp: the installed fcdb convert --package: a bag per database that
// sha256sum checks, a codebook that describes what the data files hold, and never a package
// replaced or left half made.
#include "generators.h"
#include "support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace fcdbtest;

namespace {

std::string examples(const char *name) { return std::string(FCDB_EXAMPLES_DIR) + "/" + name; }

} // namespace

// One run converts both bundled examples, so the loop also checks that two bags made side by side
// each hold their own data. The codebook is compared with the exported CSV and the manifest, not
// with fixed field names or counts.
TEST(Package, EachExampleBecomesABagThatItsManifestChecks) {
    TempDir dir;
    const auto r = run({fcdbPath(), "convert", "--package", (dir / "out").string(), "--with-sqlite",
                        examples("contacts-new.fcdb"), examples("contacts-old.fcdb")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char *name : {"contacts-new", "contacts-old"}) {
        SCOPED_TRACE(name);
        const auto bag = dir / "out" / name;
        // The checksums as a bag tool reads them: every payload file and every tag file.
        const auto check = run({"sh", "-c",
                                "cd '" + bag.string() +
                                    "' && sha256sum -c --strict manifest-sha256.txt && "
                                    "sha256sum -c --strict tagmanifest-sha256.txt"});
        // The manifests name their files relative to the bag, hence the cd. --strict makes a
        // malformed manifest line a failure too, and the && chain folds both checks into this one
        // exit code.
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_EQ(readText(bag / "bagit.txt"), "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n");
        const std::string original = std::string("data/original/") + name + ".fcdb";
        EXPECT_EQ(readText(bag / original), readText(examples((std::string(name) + ".fcdb").c_str())));
        // A sha256sum line is the hash, two spaces and the path; matching up to the line end pins
        // the whole path.
        EXPECT_NE(readText(bag / "manifest-sha256.txt").find("  " + original + "\n"), std::string::npos);

        // The codebook says what the data holds: the fields in order, the records, the format.
        const auto book = nlohmann::json::parse(readText(bag / "data" / "codebook.json"));
        const auto csv = parseCsv(readText(bag / "data" / (std::string(name) + ".csv")));
        // Stops the test here, since size() - 1 would wrap on an empty table and csv[0] would not
        // exist.
        ASSERT_FALSE(csv.empty());
        EXPECT_EQ(book["records"], csv.size() - 1);
        // The counts must agree before the loop: indexing a const json array past its end is
        // undefined.
        ASSERT_EQ(book["fields"].size(), csv[0].size());
        for (std::size_t i = 0; i < csv[0].size(); ++i) EXPECT_EQ(book["fields"][i]["column"], csv[0][i]);
        EXPECT_EQ(book["format"]["puid"], "fmt/1284");
        // "contacts-" is 9 characters, so "contacts-new" leaves "new" and "contacts-old" leaves
        // "old".
        EXPECT_EQ(book["format"]["variant"], std::string(name).substr(9));
        EXPECT_EQ(book["validation"], "valid");
        // Ties the codebook's hash to the manifest line that sha256sum has just checked against
        // the file.
        EXPECT_NE(
            readText(bag / "manifest-sha256.txt").find(book["original"]["sha256"].get<std::string>() + "  " + original),
            std::string::npos);
        // A codebook without a confidence must say outright that the encoding was not detected.
        EXPECT_TRUE(book["encoding"].contains("confidence") || book["encoding"]["detected"] == false);
        EXPECT_NE(readText(bag / "data" / "codebook.md").find("| 1 | " + csv[0][0] + " |"), std::string::npos);
        EXPECT_NE(readText(bag / "data" / "validation.xml").find("level=\"valid\""), std::string::npos);
        EXPECT_TRUE(fs::exists(bag / "data" / (std::string(name) + ".sqlite")));
    }
    // Directory iteration leaves out "." and ".." but not other dot names, so a leftover hidden
    // folder would raise the count.
    const auto entries = std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator());
    EXPECT_EQ(entries, 2) << "the two packages, and no hidden folder of one";
}

TEST(Package, APackageIsNeverReplacedAndAFailureLeavesNone) {
    TempDir dir;
    const auto out = (dir / "out").string();
    ASSERT_EQ(run({fcdbPath(), "convert", "--package", out, examples("contacts-new.fcdb")}).exitCode, 0);
    const std::string before = readText(dir / "out" / "contacts-new" / "manifest-sha256.txt");
    const auto again = run({fcdbPath(), "convert", "--package", out, examples("contacts-new.fcdb")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("contacts-new: is there already; a package is never replaced"), std::string::npos)
        << again.err;
    EXPECT_EQ(readText(dir / "out" / "contacts-new" / "manifest-sha256.txt"), before);

    // A damaged file: refused without --recover, and nothing of its package is left; with it, the
    // codebook says what recovery did.
    auto bytes = fcw::Write(fcw::ManyRecords(true, 30, 3));
    // recordBlocks[3][0] is the first block of the fourth record; times 128 it gives the offset of
    // that block's marker byte, so block 20 would be byte 2560. This one byte is enough for a
    // plain convert to refuse the file.
    bytes.bytes[static_cast<size_t>(bytes.recordBlocks[3][0]) * 128] = 0x7F;
    writeBytes(dir / "damaged.fcdb", bytes.bytes);
    const auto refused = run({fcdbPath(), "convert", "--package", out, (dir / "damaged.fcdb").string()});
    EXPECT_EQ(refused.exitCode, 1);
    std::size_t entries = 0;
    // The first package shares this folder, so it is left out; each other entry adds 1.
    for (const auto &e : fs::directory_iterator(dir / "out")) entries += e.path().filename() != "contacts-new";
    EXPECT_EQ(entries, 0u) << "no package, no hidden folder of one";
    const auto recovered = run({fcdbPath(), "convert", "--package", out, "--recover", (dir / "damaged.fcdb").string()});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.err;
    const auto book = nlohmann::json::parse(readText(dir / "out" / "damaged" / "data" / "codebook.json"));
    // The split between the three is left open; what must hold is that each of the 30 records is
    // accounted for once.
    EXPECT_EQ(book["recovery"]["intact"].get<int>() + book["recovery"]["lost"].get<int>() +
                  book["recovery"]["partial"].get<int>(),
              30);
    // The verdict is on the damaged original, even though recovery succeeded.
    EXPECT_EQ(book["validation"], "not-well-formed");

    // -f beside --package is a usage error: exit 2, not the 1 that the existing contacts-new
    // package gave above.
    EXPECT_EQ(run({fcdbPath(), "convert", "--package", out, "-f", "json", examples("contacts-new.fcdb")}).exitCode, 2);
}
