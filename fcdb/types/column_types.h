// column_types.h: the type of a column, inferred from every value it holds: the narrowest of
// integer, decimal, yes/no, date and time that each non-empty value fits (a date column's order of
// day and month decided from its values), else text. A column that would have a type but for a
// few values, and a column of dates whose order cannot be decided, stay text with a note that
// says which value and why; no value changes unless its column's type says so.
#pragma once

#include "types/value_forms.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fcdb {

enum class ColumnType { Text, Integer, Decimal, YesNo, Date, Time };

// "text", "integer", "decimal", "boolean", "date", "time": the names info --json and the
// outputs' declarations give.
const char *columnTypeName(ColumnType type);

struct TypeOptions {
    int yearPivot = kDefaultYearPivot;
};

// What a front end asks for: every column text (today's values, byte for byte), or each
// column's type inferred from its values.
enum class ColumnTypes { Text, Infer };

struct ColumnTyping {
    ColumnTypes types = ColumnTypes::Text;
    TypeOptions options;
};

// "text" or "infer" (fcdb's --types, Python's types=, the SQLite module's 'types=') and a pivot
// year into what the open service is asked for. Throws UsageError for another word or a pivot
// outside 1000 to 9900.
ColumnTyping parseTyping(const std::string &types, int yearPivot);

struct ColumnGuess {
    ColumnType type = ColumnType::Text;
    DateOrder order = DateOrder::MonthFirst; // a date column's, when its dates are slashed
    std::size_t values = 0, empty = 0;       // values seen, and how many of them were empty
    // The most significant digits of a number in the column, counted only past what a REAL keeps.
    std::size_t digits = 0;
    // A column left text although nearly every value fitted `nearest`: the first that did not,
    // why, and how many did not.
    ColumnType nearest = ColumnType::Text;
    std::string misfit, why;
    std::size_t misfits = 0;
    bool orderUndecided = false; // dates that read as well day first as month first
    bool longNumbers = false;    // decimals left text for an output of REALs (keepDigitsExact)

    // What the report says of the column: "" when it has its type or is plainly text;
    // "column 'Amount' stays text: 'n/a' is not a number (1 of 340 values)".
    std::string note(std::string_view column) const;
};

// A REAL (a double) keeps 15 significant digits exactly; a number of more is rounded.
inline constexpr std::size_t kRealDigits = 15;

// For an output that stores decimals as REAL (SQLite, SQL for SQLite or MySQL): a decimal column
// holding a number of more digits than a REAL keeps is left text, each value as written, and its
// note says why.
void keepDigitsExact(ColumnGuess &column);

class ColumnInference {
public:
    // A column is left text, with a note, when its nearest type misses a single value, or at
    // most one value in this many: a typing slip in a column of amounts, not a column of words.
    static constexpr std::size_t kNoteAtMostOneIn = 20;

    explicit ColumnInference(TypeOptions options = {}) : options_(options) {}
    // At most this many values will be added: a form that has missed too many of them to be the
    // column's type or its note is no longer read, and a column of which no form can be either is
    // only counted (what a first pass over text columns mostly meets). The guess is the same.
    void expect(std::size_t values) { bound_ = values; }
    // A column every form has missed too often (most text columns, soon) only counts its empty
    // values: that much is done here, in line, for each of its values.
    void add(std::string_view value) {
        ++values_;
        if (!hopeless_) return addJudged(value);
        if (value.find_first_not_of(' ') == std::string_view::npos) ++empty_;
    }
    ColumnGuess guess() const;

private:
    void addJudged(std::string_view value);
    void judge(std::string_view value);
    // Which forms are left once the others are dead: none (hopeless_), or a single one of the
    // number, yes/no and time forms, which is then read straight away, without the look at the
    // characters that only serves to rule several out.
    void settle();
    void countDigits(std::string_view number); // into digits_, for a number that fitted
    std::size_t digits_ = 0;
    enum class Lone { None, Integer, Decimal, YesNo, Time };
    Lone lone_ = Lone::None;
    struct Fit {
        std::size_t misfits = 0;
        std::string first, why; // the first value that did not fit, and why
        void miss(std::string_view value, const std::string &reason);
    };
    // Counts value against fit: a miss when impossible (the quick look at its characters rules
    // the form out) or when read finds it is not of the form. True when the value fits.
    template <typename Read>
    bool check(Fit &fit, std::string_view value, bool impossible, Read read) {
        if (dead(fit)) return false;
        // Only the first misfit's reason is kept: later ones are counted, and a value the quick
        // look rules out is not read at all.
        if (fit.misfits > 0) {
            if (impossible || !read(value, nullptr, nullptr)) {
                ++fit.misfits;
                return false;
            }
            return true;
        }
        std::string why;
        if (read(value, nullptr, &why)) return true;
        fit.miss(value, why);
        return false;
    }
    // Missed by so many values that it can be neither the type nor the nearest type of a note:
    // above both of guess()'s bounds for one (a single misfit, and one in kNoteAtMostOneIn of the
    // most values there will be). Its count, frozen there, can then never make it either.
    bool dead(const Fit &fit) const { return fit.misfits >= 2 && fit.misfits * kNoteAtMostOneIn > bound_; }
    TypeOptions options_;
    std::size_t bound_ = SIZE_MAX;
    bool hopeless_ = false; // every form dead
    std::size_t values_ = 0, empty_ = 0;
    Fit integer_, decimal_, yesNo_, time_, monthFirst_, dayFirst_;
    bool ordersDiffer_ = false; // a slashed date whose day and month read differently either way
};

// The value as its column's type stores it: the canonical text of readInteger, readDecimal,
// readDate ("1989-03-15"), readTime or "true"/"false"; the value itself in a text column;
// nothing for an empty value of a typed column (a null).
std::optional<std::string> typedValue(const ColumnGuess &column, std::string_view value, TypeOptions options = {});
// Whether a value of a column of that type is its own typedValue: a number written as its
// canonical digits already ("1234.50", "-7"), as nearly every one is, which is then stored as it is.
bool isOwnTypedValue(ColumnType type, std::string_view value);
// The same appended to out, a buffer the caller keeps from value to value; false, with nothing
// appended, for a null.
bool typedValueInto(const ColumnGuess &column, std::string_view value, std::string &out, TypeOptions options = {});

} // namespace fcdb
