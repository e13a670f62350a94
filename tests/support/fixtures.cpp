// fixtures.cpp: the shared test databases.
#include "fixtures.h"

std::vector<fcw::Bytes> PlainItems(const std::vector<std::string> &values) {
    std::vector<fcw::Bytes> items;
    for (const std::string &value : values) items.push_back(fcw::Plain(value));
    return items;
}

fcw::Database NamedDb(bool newVariant, const std::vector<std::vector<std::string>> &records) {
    fcw::Database db;
    db.newVariant = newVariant;
    // The first record sets the number of fields, and no records gives one field, F0. Later
    // records are not checked: {{"a", "b"}, {"c"}} makes F0 and F1, and a second record with one
    // item.
    size_t fields = records.empty() ? 1 : records.front().size();
    for (size_t f = 0; f < fields; ++f)
        db.formItems.push_back(fcw::Cat({fcw::Name("F" + std::to_string(f)), fcw::Plain(":")}));
    for (const auto &record : records) db.records.push_back(PlainItems(record));
    return db;
}
