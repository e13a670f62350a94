// exports_test.cpp: the library exports exactly its twenty routine names and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "filter_library.h"

// Both tests work from this one set: the first compares it with the names nm reads from the
// library file's dynamic symbol table, so a missing or an extra export fails, and the second looks
// each name up in the loaded library and compares addresses.
static const std::set<std::string> kExports = {
    "VwAllocProc",      "VwDoSpecial",        "VwFreeProc",      "VwGetData",     "VwGetInfo",
    "VwGetRtns",        "VwGetSectionData",   "VwLocalDown",     "VwLocalUp",     "VwSetData",
    "VwSetSectionData", "VwSetSoRtn",         "VwSetUser",       "VwStreamClose", "VwStreamOpen",
    "VwStreamRead",     "VwStreamReadRecord", "VwStreamSection", "VwStreamSeek",  "VwStreamTell",
};

#if !defined(_WIN32)
TEST(Exports, DynamicSymbolTableHoldsExactlyTheTwentyNames) {
    std::string command = "nm -D --defined-only '" + FilterLibrary::Get().path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        text.erase(text.find_last_not_of("\r\n") + 1);
        // For "0000000000001a30 T VwGetData" the first space leads to the type "T" and the last
        // one to the name.
        std::string type = text.substr(text.find(' ') + 1, 1);
        std::string name = text.substr(text.rfind(' ') + 1);
        // The sanitizer runtime adds its own markers to an instrumented build.
        if (name.rfind("__asan", 0) == 0 || name.rfind("__ubsan", 0) == 0 || name.rfind("__odr_asan", 0) == 0) continue;
        // T marks a global symbol in the code section, so exported data (D or B) fails even under
        // an expected name.
        EXPECT_EQ(type, "T") << name;
        names.insert(name);
    }
    // popen succeeds once the shell starts; a missing or failing nm shows only in this exit
    // status.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, kExports);
}
#endif

TEST(Exports, EveryNameResolvesAndTheFourEmptyNamesAreOneRoutine) {
    const FilterLibrary &lib = FilterLibrary::Get();
    for (const std::string &name : kExports) EXPECT_NE(lib.Symbol(name.c_str()), nullptr) << name;
    // Equal addresses prove the names are aliases, not separate empty functions.
    VwRoutine empty = lib.Symbol("VwDoSpecial");
    EXPECT_EQ(lib.Symbol("VwGetSectionData"), empty);
    EXPECT_EQ(lib.Symbol("VwSetSectionData"), empty);
    EXPECT_EQ(lib.Symbol("VwStreamClose"), empty);
    EXPECT_EQ(lib.emptyRoutine, empty);
    // Callable with any arguments, doing nothing.
    reinterpret_cast<void (*)(int, int)>(empty)(1, 2);
}
