// choice.cpp: "auto" resolved through the detector, and the words info uses for the result.
#include "encoding/choice.h"

#include "encoding/database_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace fcdb {

namespace {

// A reading this sure (some 30 bits better than the runner-up's) is not overturned by more text
// of the same file.
constexpr double kSureConfidence = 0.999;

} // namespace

EncodingChoice chooseEncoding(const EncodingOption &option, const TextProfile &profile) {
    if (!option.isAuto()) return {option.name(), std::nullopt};
    EncodingGuess guess = guessEncoding(profile);
    std::string name = guess.codePage;
    return {name, std::move(guess)};
}

EncodingChoice chooseEncoding(const EncodingOption &option, std::span<const unsigned char> file,
                              const HeaderFacts &header) {
    if (!option.isAuto()) return {option.name(), std::nullopt};
    // Sure: a clear reading, no doubt to warn of; the rest of the file would not change it.
    const auto sure = [](const TextProfile &p) {
        const EncodingGuess g = guessEncoding(p);
        return !g.warning && !g.fellBack && g.confidence >= kSureConfidence;
    };
    return chooseEncoding(option, profileDatabase(file, header, sure));
}

std::string describeChoice(const EncodingChoice &choice) {
    if (!choice.guess) return choice.encoding + " (given)";
    const EncodingGuess &g = *choice.guess;
    if (g.asciiOnly) return choice.encoding + " (ASCII only: every code page reads it alike)";
    std::string s = choice.encoding + " (detected";
    if (g.fellBack)
        s += ", as the fallback";
    else if (!g.language.empty())
        s += ": " + g.language;
    s += ", confidence " + confidenceText(g.confidence);
    if (g.runnerUp) s += ", runner-up " + *g.runnerUp;
    s += ", " + std::to_string(g.nonAscii) + (g.nonAscii == 1 ? " character" : " characters") + " outside ASCII";
    if (!g.sameText.empty()) {
        s += "; the same text in";
        for (std::size_t i = 0; i < g.sameText.size(); ++i) s += (i ? ", " : " ") + g.sameText[i];
    }
    return s + ")";
}

namespace {

// Written key by key into j, in place: no filled JSON value is ever left for its own destructor,
// which allocates (core/json_release.h).
template <class Json>
void putChoice(Json &j, const EncodingChoice &choice) {
    j = Json::object();
    j["name"] = choice.encoding;
    j["detected"] = choice.guess.has_value();
    if (!choice.guess) return;
    const EncodingGuess &g = *choice.guess;
    j["ascii_only"] = g.asciiOnly;
    j["non_ascii"] = g.nonAscii;
    j["confidence"] = std::floor(g.confidence * 1000) / 1000;
    j["runner_up"] = g.runnerUp ? Json(*g.runnerUp) : Json(nullptr);
    j["language"] = g.language.empty() ? Json(nullptr) : Json(g.language);
    j["fell_back"] = g.fellBack;
    j["same_text"] = Json::array();
    j["warning"] = g.warning ? Json(*g.warning) : Json(nullptr);
    // Filled once the last key is in: in an ordered object a later key could move it.
    Json &same = j["same_text"];
    for (const std::string &name : g.sameText) same.push_back(name);
}

} // namespace

nlohmann::ordered_json choiceJson(const EncodingChoice &choice) {
    nlohmann::ordered_json j;
    putChoice(j, choice);
    return j;
}

void putChoiceJson(nlohmann::json &out, const EncodingChoice &choice) { putChoice(out, choice); }

void putChoiceJson(nlohmann::ordered_json &out, const EncodingChoice &choice) { putChoice(out, choice); }

EncodingChoice choiceFromJson(const nlohmann::json &j) {
    EncodingChoice choice;
    if (!j.is_object()) return choice;
    const auto string = [&](const char *key) -> std::optional<std::string> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto flag = [&](const char *key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_boolean() && it->get<bool>();
    };
    choice.encoding = string("name").value_or("");
    if (!flag("detected")) return choice;
    EncodingGuess g;
    g.codePage = choice.encoding;
    g.language = string("language").value_or("");
    g.runnerUp = string("runner_up");
    g.warning = string("warning");
    g.asciiOnly = flag("ascii_only");
    g.fellBack = flag("fell_back");
    if (const auto it = j.find("confidence"); it != j.end() && it->is_number()) g.confidence = it->get<double>();
    if (const auto it = j.find("non_ascii"); it != j.end() && it->is_number_integer() && it->get<int64_t>() >= 0)
        g.nonAscii = it->get<std::size_t>();
    if (const auto it = j.find("same_text"); it != j.end() && it->is_array())
        for (const auto &name : *it)
            if (name.is_string()) g.sameText.push_back(name.get<std::string>());
    choice.guess = std::move(g);
    return choice;
}

} // namespace fcdb
