// report.h: a validation as people and programs read it: text, a JSON object, and the XML report
// archives' validators give (a root "validation", a "file" element per file, "message" elements
// with their offsets).
#pragma once

#include "validate/validation.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace fcdb {

// "FILE: valid", then a line per message: "  error block-damaged (block 17, bytes 2176-2303): ...".
std::string validationText(const Validation &v);
nlohmann::ordered_json validationJson(const Validation &v);
// One "file" element, and the whole report of several.
std::string validationXmlElement(const Validation &v);
std::string validationXml(const std::vector<Validation> &all, const char *version);

} // namespace fcdb
