// choice.h: the code page a command reads a file's texts in: the one the user named, or, for
// "auto" (the default), the one the detector chooses from the file's own texts.
#pragma once

#include "inspect/header.h"
#include "encoding/detector.h"
#include "encoding/option.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>

namespace fcdb {

struct EncodingChoice {
    std::string encoding;               // what the texts are decoded with ("CP850", "raw"...)
    std::optional<EncodingGuess> guess; // how it was chosen, when the detector chose it
};

// For auto: one pass over the file's texts (database_text.h) and the detector's choice.
// A code page or raw is taken as it is.
EncodingChoice chooseEncoding(const EncodingOption &option, std::span<const unsigned char> file,
                              const HeaderFacts &header);
// The same for texts gathered elsewhere (a recovered file's values, say).
EncodingChoice chooseEncoding(const EncodingOption &option, const TextProfile &profile);

// One line for info: "CP850 (detected: Danish, confidence 0.99, runner-up CP437)",
// "CP437 (ASCII only: every code page reads it alike)", "CP852 (given)".
std::string describeChoice(const EncodingChoice &choice);
// The same facts as an object: {"name", "detected", "confidence", "runner_up", "same_text",
// "language", "ascii_only", "non_ascii", "warning"}; only "name" and "detected" for a given one.
nlohmann::ordered_json choiceJson(const EncodingChoice &choice);
// The same object written into out, in place (for a report freed with releaseJson).
void putChoiceJson(nlohmann::json &out, const EncodingChoice &choice);
void putChoiceJson(nlohmann::ordered_json &out, const EncodingChoice &choice);
// The choice back from that object (a recovery report's "encoding"), for describeChoice: a key
// that is missing or of another type keeps its default; not an object gives an empty name.
EncodingChoice choiceFromJson(const nlohmann::json &j);

} // namespace fcdb
