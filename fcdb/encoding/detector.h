// detector.h: which DOS code page a text was written in, judged by how plausible the text reads,
// decoded in each, in the languages that code page served: the cost of each pair of neighbouring
// letters under letter statistics built from word lists. Only the pairs around bytes of 0x80 and
// above are weighed, since below it every code page reads alike.
#pragma once

#include "encoding/decoder.h"
#include "encoding/text_profile.h"

#include <optional>
#include <string>
#include <vector>

namespace fcdb {

struct EncodingGuess {
    std::string codePage; // the one chosen, iconv's name ("CP850")
    std::string language; // the language it reads best in ("Danish"); empty when ASCII only
    // That codePage reads better than runnerUp: 0.5 a toss-up, 1 sure. Below 0.5 (down to about
    // 0.06) only when fellBack: the runner-up read better, by too little to leave the fallback.
    double confidence = 1.0;
    std::optional<std::string> runnerUp; // the best code page that gives another text
    std::vector<std::string> sameText;   // other code pages that decode the text to the same characters
    std::size_t nonAscii = 0;            // characters of 0x80 and above weighed
    bool asciiOnly = false;              // no such character: every code page reads the text alike
    bool fellBack = false;               // another code page read best, but not clearly enough
    // Set when the choice is doubtful: a close call, too little text outside ASCII, or a text
    // that reads poorly in every code page (it may mix two). Names the runner-up.
    std::optional<std::string> warning;
};

// The code pages the detector chooses among, in order of preference between equals.
std::vector<std::string> detectableCodePages();

EncodingGuess guessEncoding(const TextProfile &profile);

// A confidence with two decimals, rounded down: "0.97".
std::string confidenceText(double confidence);

} // namespace fcdb
