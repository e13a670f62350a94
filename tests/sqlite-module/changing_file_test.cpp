// changing_file_test.cpp: a query through libfcsqlite.so, loaded by the SQLite library itself, goes
// on with the rows of the file as it was when the scan began, though the file is truncated or
// overwritten part way through the scan.
#include "generators.h"
#include "support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace fcdbtest;

namespace {

const std::string kModule = std::string(FCSQLITE_INSTALLED_DIR) + "/libfcsqlite";

TEST(ChangingFile, AScanGoesOnWithTheRowsItBeganWith) {
    constexpr int kRecords = 30000; // about 3.8 MB: a file once mapped, not read
    for (const bool truncate : {true, false}) {
        SCOPED_TRACE(truncate ? "truncated" : "overwritten");
        TempDir dir;
        const fs::path file = writeDatabase(dir / "many.fcdb", fcw::ManyRecords(true, kRecords, 4));
        const fs::path other = writeDatabase(dir / "other.fcdb", fcw::ContactList(true));
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        char *error = nullptr;
        ASSERT_EQ(sqlite3_enable_load_extension(db, 1), SQLITE_OK);
        ASSERT_EQ(sqlite3_load_extension(db, kModule.c_str(), nullptr, &error), SQLITE_OK) << error;
        const std::string create = "CREATE VIRTUAL TABLE t USING fcdb('" + file.string() + "')";
        ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
        sqlite3_stmt *scan = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &scan, nullptr), SQLITE_OK);
        int rows = 0, rc;
        while ((rc = sqlite3_step(scan)) == SQLITE_ROW) {
            ASSERT_EQ(reinterpret_cast<const char *>(sqlite3_column_text(scan, 3)), manyValue(rows + 1, 4));
            if (++rows == 10) {
                if (truncate)
                    fs::resize_file(file, 0);
                else
                    fs::copy_file(other, file, fs::copy_options::overwrite_existing);
            }
        }
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
        EXPECT_EQ(rows, kRecords);
        sqlite3_finalize(scan);
        sqlite3_close(db);
    }
}

} // namespace
