// corpus.h: every database the hostile-input tests run: the bundled examples, the writer's
// generators in both variants and the crafted worst cases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CorpusFile {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> offsets; // extra offsets for VwStreamReadRecord
    bool wellFormed = false;      // written as is, without damage
};

std::vector<CorpusFile> Corpus();
