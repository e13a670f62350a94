// value_forms.cpp: reading one value in each typed form.
#include "types/value_forms.h"

#include <cstddef>
#include <cstdint>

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

// s is word (lower case) in either case: ASCII only, whatever the locale.
bool sameLetters(std::string_view s, std::string_view word) {
    if (s.size() != word.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
        if (c != word[i]) return false;
    }
    return true;
}

int daysIn(int month, int year) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

void appendTwoDigits(std::string &out, int n) {
    out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
}

bool fail(std::string *why, const char *reason) {
    if (why) *why = reason;
    return false;
}

} // namespace

bool readIntegerInto(std::string_view value, std::string *out, std::string *why) {
    std::string_view s = trimmed(value);
    bool minus = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        minus = s.front() == '-';
        s.remove_prefix(1);
    }
    if (!allDigits(s)) return fail(why, "is not a whole number");
    // A number written with a leading zero is a code (a zip, an account), whose zero counts.
    if (s.size() > 1 && s.front() == '0') return fail(why, "has a leading zero");
    // Eighteen digits always fit a 64-bit integer.
    if (s.size() > 18) return fail(why, "has too many digits for an integer");
    if (out) {
        if (minus && s != "0") *out += '-';
        *out += s;
    }
    return true;
}

std::optional<std::string> readInteger(std::string_view value, std::string *why) {
    std::string out;
    if (!readIntegerInto(value, &out, why)) return std::nullopt;
    return out;
}

// The commonest decimal, digits with or without a point and a fraction after an optional minus
// ("12.50", "-3", ".5"), in one pass: true when value is of that form and was read into *out.
// Any other value, and one of this form that fails (a leading zero, a point with no fraction),
// is for the rules of readDecimalInto, which give the same for this form.
namespace {

bool readPlainDecimal(std::string_view value, std::string *out) {
    const bool minus = !value.empty() && value.front() == '-';
    std::size_t point = std::string_view::npos;
    for (std::size_t i = minus; i < value.size(); ++i) {
        if (digit(value[i])) continue;
        if (value[i] != '.' || point != std::string_view::npos) return false;
        point = i;
    }
    const std::string_view whole = value.substr(minus, point == std::string_view::npos ? point : point - minus);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : value.substr(point + 1);
    if ((point != std::string_view::npos && fraction.empty()) || (whole.empty() && fraction.empty())) return false;
    if (whole.size() > 1 && whole.front() == '0') return false;
    if (out) {
        if (minus) *out += '-';
        *out += whole.empty() ? std::string_view("0") : whole;
        if (!fraction.empty()) {
            *out += '.';
            *out += fraction;
        }
    }
    return true;
}

} // namespace

bool readDecimalInto(std::string_view value, std::string *out, std::string *why) {
    if (readPlainDecimal(value, out)) return true;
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
    const std::string_view whole = s.substr(0, point);
    std::string_view fraction;
    if (point != std::string_view::npos) {
        fraction = s.substr(point + 1);
        if (!allDigits(fraction)) return fail(why, "is not a number");
    }
    const std::size_t first = whole.find(',');
    if (first != std::string_view::npos) {
        // Thousands separators: one to three digits, then groups of exactly three.
        if (first == 0 || first > 3) return fail(why, "has its thousands separators out of place");
        for (std::size_t at = first; at < whole.size(); at += 4)
            if (whole[at] != ',' || !allDigits(whole.substr(at + 1, 3)) || whole.substr(at + 1, 3).size() != 3)
                return fail(why, "has its thousands separators out of place");
        if (!allDigits(whole.substr(0, first))) return fail(why, "is not a number");
    } else if (!(whole.empty() && !fraction.empty()) && !allDigits(whole)) {
        return fail(why, "is not a number");
    }
    // Its digits, the separators left out: "0" for a fraction alone (".5").
    if (whole.size() > 1 && whole.front() == '0') return fail(why, "has a leading zero");
    if (out) {
        if (negative) *out += '-';
        if (whole.empty()) {
            *out += '0';
        } else if (first == std::string_view::npos) {
            *out += whole;
        } else {
            for (const char c : whole)
                if (c != ',') *out += c;
        }
        if (!fraction.empty()) {
            *out += '.';
            *out += fraction;
        }
    }
    return true;
}

std::optional<std::string> readDecimal(std::string_view value, std::string *why) {
    std::string out;
    if (!readDecimalInto(value, &out, why)) return std::nullopt;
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

bool readDateInto(const DateParts &p, DateOrder order, std::string *out, std::string *why) {
    // Dotted dates are day first, ISO dates month first (as readDateParts keeps them).
    const bool dayFirst = p.iso ? false : p.slashed ? order == DateOrder::DayFirst : true;
    const int month = dayFirst ? p.second : p.first, day = dayFirst ? p.first : p.second;
    if (month < 1 || month > 12) return fail(why, "has no month of that number");
    if (day < 1 || day > daysIn(month, p.year)) return fail(why, "has no day of that number in its month");
    if (p.year < 1000) return fail(why, "has a year before 1000");
    if (out) {
        *out += std::to_string(p.year);
        *out += '-';
        appendTwoDigits(*out, month);
        *out += '-';
        appendTwoDigits(*out, day);
    }
    return true;
}

std::optional<std::string> readDate(const DateParts &p, DateOrder order, std::string *why) {
    std::string out;
    if (!readDateInto(p, order, &out, why)) return std::nullopt;
    return out;
}

bool readTimeInto(std::string_view value, std::string *out, std::string *why) {
    std::string_view s = trimmed(value);
    int half = 0; // 0: 24-hour; 1: a.m.; 2: p.m.
    const std::string_view tail = s.size() >= 2 ? s.substr(s.size() - 2) : s;
    if (sameLetters(tail, "am") || sameLetters(tail, "pm")) {
        half = sameLetters(tail, "am") ? 1 : 2;
        s = trimmed(s.substr(0, s.size() - 2));
    }
    const std::size_t a = s.find(':');
    if (a == std::string_view::npos || a == 0 || a > 2) return fail(why, "is not a time");
    const std::string_view hours = s.substr(0, a), rest = s.substr(a + 1);
    const std::string_view minutes = rest.substr(0, 2);
    std::string_view seconds;
    if (rest.size() == 5 && rest[2] == ':')
        seconds = rest.substr(3);
    else if (rest.size() != 2)
        return fail(why, "is not a time");
    if (!allDigits(hours) || !allDigits(minutes) || (!seconds.empty() && !allDigits(seconds)))
        return fail(why, "is not a time");
    int h = number(hours);
    const int m = number(minutes), sec = seconds.empty() ? 0 : number(seconds);
    if (half != 0) {
        if (h < 1 || h > 12) return fail(why, "has an hour outside 1 to 12 before am or pm");
        h = h % 12 + (half == 2 ? 12 : 0);
    }
    if (h > 23 || m > 59 || sec > 59) return fail(why, "is not a time of day");
    if (out) {
        appendTwoDigits(*out, h);
        *out += ':';
        appendTwoDigits(*out, m);
        *out += ':';
        appendTwoDigits(*out, sec);
    }
    return true;
}

std::optional<std::string> readTime(std::string_view value, std::string *why) {
    std::string out;
    if (!readTimeInto(value, &out, why)) return std::nullopt;
    return out;
}

std::optional<bool> readYesNo(std::string_view value, std::string *why) {
    // The answers of the languages DOS machines were sold in: yes/no, true/false, ja/nein,
    // oui/non, and their first letters.
    // Each word is compared as one number of its letters in lower case, the longest five.
    constexpr auto packed = [](std::string_view w) {
        std::uint64_t n = 0;
        for (const char c : w) n = n << 8 | static_cast<unsigned char>(c);
        return n;
    };
    static constexpr std::uint64_t kYes[] = {packed("y"), packed("yes"), packed("t"), packed("true"),
                                             packed("j"), packed("ja"),  packed("o"), packed("oui")};
    static constexpr std::uint64_t kNo[] = {packed("n"),     packed("no"),   packed("f"),
                                            packed("false"), packed("nein"), packed("non")};
    const std::string_view s = trimmed(value);
    if (s.empty() || s.size() > 5) return no<bool>(why, "is not a yes or a no");
    std::uint64_t word = 0;
    for (const char c : s) {
        if (c == '\0') return no<bool>(why, "is not a yes or a no"); // a zero byte would vanish from the number
        word = word << 8 | static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (const std::uint64_t w : kYes)
        if (word == w) return true;
    for (const std::uint64_t w : kNo)
        if (word == w) return false;
    return no<bool>(why, "is not a yes or a no");
}

} // namespace fcdb
