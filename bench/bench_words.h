// bench_words.h: words of Debian's word lists for the code page benchmark, each in UTF-8 and in
// the bytes of one DOS code page (iconv), for the languages each code page served. The lists and
// the pairing of code pages and languages are those fcdb/encoding/make-tables builds its
// statistics from, and US English besides (CP437), which the detector has no statistics of: the
// files of US machines, whose few characters outside ASCII are symbols, must keep reading as
// CP437.
#pragma once

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fcbench {

struct Word {
    std::string utf8, bytes;
};

class Words {
public:
    bool empty() const { return words_.empty(); }
    const Word &pick(std::mt19937 &rng) const { return words_[rng() % words_.size()]; }
    // In capitals, or with a capital first letter; as it was when the code page lacks a capital.
    Word upper(const Word &w) const;
    Word capitalised(const Word &w) const;

    std::vector<Word> words_;
    std::string page_;
};

// (code page, language code) pairs: "CP850", "da".
std::vector<std::pair<std::string, std::string>> servedLanguages();

// At most 50,000 words of the language's list that the code page can hold.
Words loadWords(const std::string &language, const std::string &page);

} // namespace fcbench
