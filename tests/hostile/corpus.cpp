// corpus.cpp: the databases of corpus.h.
#include "corpus.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "crafted_cases.h"
#include "generators.h"

// Builds the list afresh on each call: example files read from disk, then generated databases,
// then crafted cases. Directory order is unspecified, so which example comes first may vary
// between machines.
std::vector<CorpusFile> Corpus() {
    std::vector<CorpusFile> corpus;
    for (const auto &entry : std::filesystem::directory_iterator(FC_EXAMPLES_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The true flag means every file in the examples directory must open with result 0 and
        // keep to the per-block call limits.
        corpus.push_back({entry.path().filename().string(), bytes, {}, true});
    }
    for (bool nv : {true, false}) {
        const std::string v = nv ? "new-" : "old-";
        corpus.push_back({v + "contacts", fcw::Write(fcw::ContactList(nv)).bytes, {}, true});
        corpus.push_back({v + "many", fcw::Write(fcw::ManyRecords(nv, 300, 5)).bytes, {}, true});
        corpus.push_back({v + "wide", fcw::Write(fcw::WideRecords(nv, 3, 6, 900)).bytes, {}, true});
        corpus.push_back({v + "fields400", fcw::Write(fcw::ManyRecords(nv, 3, 400)).bytes, {}, true});
    }
    // The bounded-work test expects a refused open from name parts such as "loop" or "past-end",
    // so renaming a case can change its expected result.
    for (fuzzhost::CraftedCase &c : fuzzhost::CraftedCases())
        corpus.push_back({"crafted-" + c.name, std::move(c.file), std::move(c.offsets), false});
    return corpus;
}
