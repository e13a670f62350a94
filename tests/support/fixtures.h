// fixtures.h: small databases the filter tests share, built with the project's writer.
#pragma once

#include <string>
#include <vector>

#include "fcwriter.h"

// A database whose fields are named "F0", "F1", ... and whose records hold the given texts.
fcw::Database NamedDb(bool newVariant, const std::vector<std::vector<std::string>> &records);

// One record item per string, as plain text.
std::vector<fcw::Bytes> PlainItems(const std::vector<std::string> &values);

// Both variants, for tests that hold for each.
inline const bool kVariants[] = {true, false};
inline std::string VariantName(bool newVariant) { return newVariant ? "new" : "old"; }
