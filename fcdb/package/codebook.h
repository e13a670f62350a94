// codebook.h: the description a preservation package keeps beside the data: the original's
// checksum, the format and its variant, the fields in order with their names as the file holds
// them, the record counts, the code page and how it was chosen, the warnings, the validation's
// level and what recovery did. As JSON for programs and as Markdown for people.
#pragma once

#include "core/problem.h"
#include "encoding/choice.h"
#include "recover/recover.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fcdb {

struct Codebook {
    std::string original; // the original's name in the package ("data/original/x.fol")
    std::string source;   // as it was given
    std::uint64_t size = 0;
    std::string sha256;
    std::string variant; // "new" or "old"
    int records = 0, headerRecords = 0;
    struct Field {
        std::string name;   // decoded, as the file holds it (may be empty)
        std::string column; // its column in the data files
        int width = 0;
    };
    std::vector<Field> fields;
    EncodingChoice encoding;
    std::vector<Problem> warnings;
    std::string level; // the validation's (validate/validation.h)
    struct Recovered {
        std::string summary;
        RecoveryCounts counts;
    };
    std::optional<Recovered> recovery;
    std::vector<std::string> data; // the data files, "data/x.csv"...
};

nlohmann::ordered_json codebookJson(const Codebook &c);
std::string codebookMarkdown(const Codebook &c);

} // namespace fcdb
