// column_types_test.cpp: a column's type from its values, and each value in that type: every
// typed form, mixed columns, a misfit, dates whose order is or is not decided, empty columns and
// two-digit years around the pivot.
#include "types/column_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace fcdb;

namespace {

struct Column {
    const char *what;
    std::vector<std::string> values;
    ColumnType type;
    std::vector<std::optional<std::string>> typed; // typedValue of each, for a typed column
};

ColumnGuess guessOf(const std::vector<std::string> &values, TypeOptions options = {}) {
    ColumnInference inference(options);
    for (const auto &v : values) inference.add(v);
    return inference.guess();
}

} // namespace

TEST(ColumnTypes, EachColumnGetsTheNarrowestTypeEveryValueFits) {
    using T = ColumnType;
    const std::nullopt_t null = std::nullopt;
    const Column columns[] = {
        {"integers and an empty value", {"12", "-7", "", "0"}, T::Integer, {"12", "-7", null, "0"}},
        {"zip codes keep their zeros", {"04999", "97999"}, T::Text, {"04999", "97999"}},
        {"amounts", {"$1,234.50", "(45.00)", "-$3", ".5", "12"}, T::Decimal, {"1234.50", "-45.00", "-3", "0.5", "12"}},
        {"thousands out of place", {"1,23.00", "5.00"}, T::Text, {"1,23.00", "5.00"}},
        {"flags in several languages",
         {"Y", "n", "Yes", "J", "O", "non", "F"},
         T::YesNo,
         {"true", "false", "true", "true", "true", "false", "false"}},
        {"US dates, one with a day over 12",
         {"03/15/89", "12/01/1990", "1/2/05"},
         T::Date,
         {"1989-03-15", "1990-12-01", "2005-01-02"}},
        {"European slashed dates", {"15/03/89", "01/12/90"}, T::Date, {"1989-03-15", "1990-12-01"}},
        {"dotted and ISO dates",
         {"15.03.1989", "1990-12-01", "29.02.00"},
         T::Date,
         {"1989-03-15", "1990-12-01", "2000-02-29"}},
        {"a day the month lacks", {"02/30/89", "03/15/89"}, T::Text, {"02/30/89", "03/15/89"}},
        {"times",
         {"9:05", "14:30:15", "12:00 am", "1:15 PM"},
         T::Time,
         {"09:05:00", "14:30:15", "00:00:00", "13:15:00"}},
        {"words", {"Marion", "Quillfeather"}, T::Text, {"Marion", "Quillfeather"}},
        {"mixed numbers and dates", {"12", "03/15/89"}, T::Text, {"12", "03/15/89"}},
        {"all empty", {"", " ", ""}, T::Text, {"", " ", ""}},
    };
    for (const Column &c : columns) {
        SCOPED_TRACE(c.what);
        const ColumnGuess g = guessOf(c.values);
        EXPECT_EQ(g.type, c.type) << columnTypeName(g.type);
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(typedValue(g, c.values[i]), c.typed[i]) << i;
    }
}

TEST(ColumnTypes, TwoDigitYearsFallInTheHundredYearsFromThePivot) {
    const std::vector<std::string> dates = {"01/13/29", "01/13/30", "01/13/99", "01/13/00"};
    const struct {
        int pivot;
        std::vector<std::string> years;
    } cases[] = {{1930, {"2029", "1930", "1999", "2000"}},
                 {1900, {"1929", "1930", "1999", "1900"}},
                 {1950, {"2029", "2030", "1999", "2000"}}};
    for (const auto &c : cases) {
        const TypeOptions options{c.pivot};
        const ColumnGuess g = guessOf(dates, options);
        ASSERT_EQ(g.type, ColumnType::Date) << c.pivot;
        for (std::size_t i = 0; i < dates.size(); ++i)
            EXPECT_EQ(typedValue(g, dates[i], options)->substr(0, 4), c.years[i]) << c.pivot << " " << dates[i];
    }
}

TEST(ColumnTypes, AColumnLeftTextSaysWhichValueAndWhy) {
    std::vector<std::string> amounts(40, "12.50");
    amounts[7] = "n/a";
    ColumnGuess g = guessOf(amounts);
    EXPECT_EQ(g.type, ColumnType::Text);
    EXPECT_EQ(g.note("Amount"), "column 'Amount' stays text: 'n/a' is not a number (1 of 40 values are not numbers)");
    EXPECT_EQ(typedValue(g, "12.50"), "12.50"); // a text column's values are left as they are
    // A single misfit is named in a short column too, but a lone word is no misfit.
    EXPECT_EQ(guessOf({"12", "n/a", "3"}).note("Price"),
              "column 'Price' stays text: 'n/a' is not a whole number (1 of 3 values are not integers)");
    EXPECT_EQ(guessOf({"Marion"}).note("Name"), "");

    // Dates that read as well either way stay text, with a warning; a plain text column says nothing.
    g = guessOf({"03/04/89", "05/06/90"});
    EXPECT_EQ(g.type, ColumnType::Text);
    EXPECT_TRUE(g.orderUndecided);
    EXPECT_EQ(g.note("Born"), "column 'Born' stays text: its dates read as well day first as month first");
    EXPECT_EQ(guessOf({"Marion", "Desmond", "Priya"}).note("Name"), "");
    // Dates whose day and month are the same read alike either way: decided.
    EXPECT_EQ(guessOf({"03/03/89", "1990-01-01"}).type, ColumnType::Date);
}

// A number the export stores as it is, unread, must be exactly what reading it gives.
TEST(ColumnTypes, ANumberStoredAsWrittenIsItsOwnTypedValue) {
    const struct {
        ColumnType type;
        const char *value;
        bool own;
    } cases[] = {
        {ColumnType::Integer, "12", true},        {ColumnType::Integer, "-7", true},
        {ColumnType::Integer, "0", true},         {ColumnType::Integer, "-0", false},
        {ColumnType::Integer, "+5", false},       {ColumnType::Integer, " 12", false},
        {ColumnType::Integer, "12.5", false},     {ColumnType::Decimal, "1234.50", true},
        {ColumnType::Decimal, "-0.5", true},      {ColumnType::Decimal, "-0", true},
        {ColumnType::Decimal, ".5", false},       {ColumnType::Decimal, "-.5", false},
        {ColumnType::Decimal, "1,234.50", false}, {ColumnType::Decimal, "$3", false},
        {ColumnType::Decimal, "(45.00)", false},  {ColumnType::Decimal, "12 ", false},
        {ColumnType::Date, "1989-03-15", false},  {ColumnType::YesNo, "true", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(isOwnTypedValue(c.type, c.value), c.own);
        ColumnGuess g;
        g.type = c.type;
        if (c.own) {
            EXPECT_EQ(typedValue(g, c.value), std::optional<std::string>(c.value));
        }
    }
}
