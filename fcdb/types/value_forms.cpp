// value_forms.cpp: reading one value in each typed form.
#include "types/value_forms.h"

#include <cstddef>

namespace fcdb {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

template <typename T>
std::optional<T> no(std::string *why, const char *reason) {
    if (why) *why = reason;
    return std::nullopt;
}

// Digits only, one or more.
bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!digit(c)) return false;
    return true;
}

int number(std::string_view digits) {
    int n = 0;
    for (const char c : digits) n = n * 10 + (c - '0');
    return n;
}

// The currency signs a DOS machine's code pages could show before an amount, as UTF-8.
constexpr std::string_view kCurrencies[] = {"$", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xAC"}; // $ £ ¥ €

bool takeCurrency(std::string_view &s) {
    for (const std::string_view c : kCurrencies)
        if (s.substr(0, c.size()) == c) {
            s.remove_prefix(c.size());
            return true;
        }
    return false;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a'); // ASCII only, whatever the locale
    return out;
}

int daysIn(int month, int year) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string twoDigits(int n) {
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

} // namespace

std::optional<std::string> readInteger(std::string_view value, std::string *why) {
    std::string_view s = trimmed(value);
    std::string out;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        if (s.front() == '-') out = "-";
        s.remove_prefix(1);
    }
    if (!allDigits(s)) return no<std::string>(why, "is not a whole number");
    // A number written with a leading zero is a code (a zip, an account), whose zero counts.
    if (s.size() > 1 && s.front() == '0') return no<std::string>(why, "has a leading zero");
    // Eighteen digits always fit a 64-bit integer.
    if (s.size() > 18) return no<std::string>(why, "has too many digits for an integer");
    if (s == "0") out.clear();
    return out + std::string(s);
}

std::optional<std::string> readDecimal(std::string_view value, std::string *why) {
    std::string_view s = trimmed(value);
    bool negative = false;
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') { // an accountant's minus
        negative = true;
        s = s.substr(1, s.size() - 2);
    }
    if (!negative && !s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (takeCurrency(s) && !negative && !s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    const std::size_t point = s.find('.');
    std::string_view whole = s.substr(0, point), fraction;
    if (point != std::string_view::npos) {
        fraction = s.substr(point + 1);
        if (!allDigits(fraction)) return no<std::string>(why, "is not a number");
    }
    std::string digits;
    if (whole.find(',') != std::string_view::npos) {
        // Thousands separators: one to three digits, then groups of exactly three.
        const std::size_t first = whole.find(',');
        if (first == 0 || first > 3) return no<std::string>(why, "has its thousands separators out of place");
        for (std::size_t at = first; at < whole.size(); at += 4)
            if (whole[at] != ',' || !allDigits(whole.substr(at + 1, 3)) || whole.substr(at + 1, 3).size() != 3)
                return no<std::string>(why, "has its thousands separators out of place");
        for (const char c : whole)
            if (c != ',') digits += c;
        if (!allDigits(digits)) return no<std::string>(why, "is not a number");
    } else {
        digits = std::string(whole);
        if (digits.empty() && !fraction.empty()) digits = "0";
        if (!allDigits(digits)) return no<std::string>(why, "is not a number");
    }
    if (digits.size() > 1 && digits.front() == '0') return no<std::string>(why, "has a leading zero");
    std::string out = negative ? "-" : "";
    out += digits;
    if (!fraction.empty()) out += "." + std::string(fraction);
    return out;
}

std::optional<DateParts> readDateParts(std::string_view value, int yearPivot, std::string *why) {
    const std::string_view s = trimmed(value);
    DateParts p;
    const auto year = [&](std::string_view y) {
        if (y.size() == 4) return number(y);
        // A two-digit year lies in the hundred years from the pivot on.
        int full = yearPivot - yearPivot % 100 + number(y);
        if (full < yearPivot) full += 100;
        return full;
    };
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
        if (!allDigits(s.substr(0, 4)) || !allDigits(s.substr(5, 2)) || !allDigits(s.substr(8, 2)))
            return no<DateParts>(why, "is not a date");
        p.iso = true;
        p.year = number(s.substr(0, 4));
        p.first = number(s.substr(5, 2)); // the month
        p.second = number(s.substr(8, 2));
        return p;
    }
    const char sep = s.find('/') != std::string_view::npos ? '/' : '.';
    const std::size_t a = s.find(sep), b = a == std::string_view::npos ? a : s.find(sep, a + 1);
    if (b == std::string_view::npos || s.find(sep, b + 1) != std::string_view::npos)
        return no<DateParts>(why, "is not a date");
    const std::string_view one = s.substr(0, a), two = s.substr(a + 1, b - a - 1), three = s.substr(b + 1);
    if (!allDigits(one) || !allDigits(two) || !allDigits(three) || one.size() > 2 || two.size() > 2 ||
        (three.size() != 2 && three.size() != 4))
        return no<DateParts>(why, "is not a date");
    p.slashed = sep == '/';
    p.first = number(one);
    p.second = number(two);
    p.year = year(three);
    return p;
}

std::optional<std::string> readDate(const DateParts &p, DateOrder order, std::string *why) {
    // Dotted dates are day first, ISO dates month first (as readDateParts keeps them).
    const bool dayFirst = p.iso ? false : p.slashed ? order == DateOrder::DayFirst : true;
    const int month = dayFirst ? p.second : p.first, day = dayFirst ? p.first : p.second;
    if (month < 1 || month > 12) return no<std::string>(why, "has no month of that number");
    if (day < 1 || day > daysIn(month, p.year)) return no<std::string>(why, "has no day of that number in its month");
    if (p.year < 1000) return no<std::string>(why, "has a year before 1000");
    return std::to_string(p.year) + "-" + twoDigits(month) + "-" + twoDigits(day);
}

std::optional<std::string> readTime(std::string_view value, std::string *why) {
    std::string_view s = trimmed(value);
    int half = 0; // 0: 24-hour; 1: a.m.; 2: p.m.
    const std::string tail = lower(s.size() >= 2 ? s.substr(s.size() - 2) : s);
    if (tail == "am" || tail == "pm") {
        half = tail == "am" ? 1 : 2;
        s = trimmed(s.substr(0, s.size() - 2));
    }
    const std::size_t a = s.find(':');
    if (a == std::string_view::npos || a == 0 || a > 2) return no<std::string>(why, "is not a time");
    const std::string_view hours = s.substr(0, a), rest = s.substr(a + 1);
    const std::string_view minutes = rest.substr(0, 2);
    std::string_view seconds;
    if (rest.size() == 5 && rest[2] == ':')
        seconds = rest.substr(3);
    else if (rest.size() != 2)
        return no<std::string>(why, "is not a time");
    if (!allDigits(hours) || !allDigits(minutes) || (!seconds.empty() && !allDigits(seconds)))
        return no<std::string>(why, "is not a time");
    int h = number(hours);
    const int m = number(minutes), sec = seconds.empty() ? 0 : number(seconds);
    if (half != 0) {
        if (h < 1 || h > 12) return no<std::string>(why, "has an hour outside 1 to 12 before am or pm");
        h = h % 12 + (half == 2 ? 12 : 0);
    }
    if (h > 23 || m > 59 || sec > 59) return no<std::string>(why, "is not a time of day");
    return twoDigits(h) + ":" + twoDigits(m) + ":" + twoDigits(sec);
}

std::optional<bool> readYesNo(std::string_view value, std::string *why) {
    // The answers of the languages DOS machines were sold in: yes/no, true/false, ja/nein,
    // oui/non, and their first letters.
    static constexpr std::string_view kYes[] = {"y", "yes", "t", "true", "j", "ja", "o", "oui"};
    static constexpr std::string_view kNo[] = {"n", "no", "f", "false", "nein", "non"};
    const std::string s = lower(trimmed(value));
    for (const std::string_view w : kYes)
        if (s == w) return true;
    for (const std::string_view w : kNo)
        if (s == w) return false;
    return no<bool>(why, "is not a yes or a no");
}

} // namespace fcdb
