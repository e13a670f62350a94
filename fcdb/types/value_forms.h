// value_forms.h: the forms a DOS database's typed values take as text (integers, decimals with a
// currency sign and thousands separators, dates in the DOS orders, times, yes/no), each read into
// a canonical text that outputs can store as their own type: "-1234.50", "1989-03-15",
// "14:05:00", "true". A form that does not hold says why, for the report of a column left text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fcdb {

// The order of a date's day and month: slashes are written month first on US machines and day
// first elsewhere; dots are day first; ISO dates are year first.
enum class DateOrder { MonthFirst, DayFirst };

// What a date's slashed or dotted form allows: its two first numbers, before the order is known.
struct DateParts {
    int first = 0, second = 0, year = 0;
    bool slashed = false; // MM/DD or DD/MM; dotted and ISO dates have an order of their own
    bool iso = false;
};

// The first year of the hundred a two-digit year is read in: 30 to 99 are 1930 to 1999, 00 to
// 29 are 2000 to 2029, as DOS-era data needs.
inline constexpr int kDefaultYearPivot = 1930;

// Each returns the canonical text, or nothing with why set to the reason the value is not of
// that form ("has a leading zero", "is not a date").
// The ...Into forms are the same readings without a string of their own: true when the value is
// of the form, its canonical text appended to *out when out is given. Inference reads every
// value of a column this way (out null), and the export each typed value into a buffer it keeps.
bool readIntegerInto(std::string_view value, std::string *out, std::string *why = nullptr);
bool readDecimalInto(std::string_view value, std::string *out, std::string *why = nullptr);
bool readTimeInto(std::string_view value, std::string *out, std::string *why = nullptr);
std::optional<std::string> readInteger(std::string_view value, std::string *why = nullptr);
std::optional<std::string> readDecimal(std::string_view value, std::string *why = nullptr);
std::optional<DateParts> readDateParts(std::string_view value, int yearPivot, std::string *why = nullptr);
std::optional<std::string> readDate(const DateParts &parts, DateOrder order, std::string *why = nullptr);
bool readDateInto(const DateParts &parts, DateOrder order, std::string *out, std::string *why = nullptr);
std::optional<std::string> readTime(std::string_view value, std::string *why = nullptr);
std::optional<bool> readYesNo(std::string_view value, std::string *why = nullptr);

} // namespace fcdb
