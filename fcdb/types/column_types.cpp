// column_types.cpp: inferring a column's type from its values, and each value in that type.
#include "types/column_types.h"

#include "core/error.h"

#include <algorithm>
#include <array>

namespace fcdb {

namespace {

bool isEmpty(std::string_view value) { return value.find_first_not_of(' ') == std::string_view::npos; }

// What each character can be part of. A form is ruled out by a character outside its set: the
// sets are what its reading accepts anywhere in a value, so that a value ruled out is one the
// reading would refuse.
constexpr unsigned kSpace = 0, kDigit = 1, kSign = 2, kPoint = 4, kComma = 8, kSlash = 16, kColon = 32, kParen = 64,
                   kCurrency = 128, kLetter = 256, kMeridiem = 512, kOther = 1024;
constexpr unsigned kIntegerChars = kDigit | kSign;
constexpr unsigned kDecimalChars = kDigit | kSign | kPoint | kComma | kParen | kCurrency;
constexpr unsigned kTimeChars = kDigit | kColon | kMeridiem; // "1:15 PM"
constexpr unsigned kLetters = kLetter | kMeridiem;
constexpr unsigned kDateChars = kDigit | kSign | kPoint | kSlash; // 03/15/89, 15.03.89, 1989-03-15

constexpr std::array<unsigned, 256> kCharClass = [] {
    std::array<unsigned, 256> t{};
    t.fill(kOther);
    t[' '] = kSpace;
    for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = kLetter;
    for (const char c : {'a', 'm', 'p'}) t[c] = t[c - 'a' + 'A'] = kMeridiem; // a letter a time may end with
    t['+'] = t['-'] = kSign;
    t['.'] = kPoint;
    t[','] = kComma;
    t['/'] = kSlash;
    t[':'] = kColon;
    t['('] = t[')'] = kParen;
    // $, and the bytes of the UTF-8 currency signs the decimal reading takes (£ ¥ €).
    for (const int c : {0x24, 0xC2, 0xA3, 0xA5, 0xE2, 0x82, 0xAC}) t[static_cast<unsigned char>(c)] = kCurrency;
    return t;
}();

const char *formName(ColumnType type) {
    switch (type) {
    case ColumnType::Integer: return "integers";
    case ColumnType::Decimal: return "numbers";
    case ColumnType::YesNo: return "yes/no values";
    case ColumnType::Date: return "dates";
    case ColumnType::Time: return "times";
    case ColumnType::Text: break;
    }
    return "text";
}

// Each form's reading as check() takes it: a value, no text wanted, and where to say why not.
constexpr auto readsInteger = [](std::string_view v, std::string *out, std::string *why) {
    return readIntegerInto(v, out, why);
};
constexpr auto readsDecimal = [](std::string_view v, std::string *out, std::string *why) {
    return readDecimalInto(v, out, why);
};
constexpr auto readsYesNo = [](std::string_view v, std::string *, std::string *why) { return !!readYesNo(v, why); };
constexpr auto readsTime = [](std::string_view v, std::string *out, std::string *why) {
    return readTimeInto(v, out, why);
};

} // namespace

const char *columnTypeName(ColumnType type) {
    switch (type) {
    case ColumnType::Integer: return "integer";
    case ColumnType::Decimal: return "decimal";
    case ColumnType::YesNo: return "boolean";
    case ColumnType::Date: return "date";
    case ColumnType::Time: return "time";
    case ColumnType::Text: break;
    }
    return "text";
}

void ColumnInference::Fit::miss(std::string_view value, const std::string &reason) {
    if (misfits++ == 0) { // the first: kept with its reason
        first = std::string(value);
        why = reason;
    }
}

void ColumnInference::addJudged(std::string_view value) {
    if (lone_ == Lone::None) {
        judge(value);
        settle();
        return;
    }
    if (isEmpty(value)) {
        ++empty_;
        return;
    }
    // The quick look only saves readings: with one form left, its reading decides alone, as it
    // would after the look.
    switch (lone_) {
    case Lone::Integer:
        if (check(integer_, value, false, readsInteger)) countDigits(value);
        break;
    case Lone::Decimal:
        if (check(decimal_, value, false, readsDecimal)) countDigits(value);
        break;
    case Lone::YesNo: check(yesNo_, value, false, readsYesNo); break;
    case Lone::Time: check(time_, value, false, readsTime); break;
    case Lone::None: break;
    }
    if (dead(integer_) && dead(decimal_) && dead(yesNo_) && dead(time_)) hopeless_ = true;
}

void ColumnInference::countDigits(std::string_view value) {
    if (value.size() <= kRealDigits) return; // as many digits at most, which a REAL keeps
    std::size_t n = 0;
    for (const char c : value)
        if (c >= '1' && c <= '9')
            ++n;
        else if (c == '0' && n > 0) // leading zeros (of "0.0012") are not significant
            ++n;
    digits_ = std::max(digits_, n);
}

void ColumnInference::settle() {
    if (!dead(monthFirst_) || !dead(dayFirst_)) return;
    const bool live[] = {!dead(integer_), !dead(decimal_), !dead(yesNo_), !dead(time_)};
    const int count = live[0] + live[1] + live[2] + live[3];
    if (count == 0) hopeless_ = true;
    if (count != 1) return;
    // A live integer form has the decimal form behind it, read for a value that is not an
    // integer: with both live, neither is alone.
    lone_ = live[0] ? Lone::Integer : live[1] ? Lone::Decimal : live[2] ? Lone::YesNo : Lone::Time;
}

void ColumnInference::judge(std::string_view value) {
    // One look at the characters rules most forms out: each form has its own few characters
    // (and every one but yes/no a digit); a value with a character of none of them, or with more
    // letters than yes/no or a time has, is looked at no further.
    unsigned seen = 0;
    std::size_t letters = 0, first = value.size(), last = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned c = kCharClass[static_cast<unsigned char>(value[i])];
        if (c == kSpace) continue;
        if (first == value.size()) first = i;
        last = i;
        seen |= c;
        if (((c & kLetters) && ++letters > 5) || (c & kOther)) break;
    }
    if (first == value.size()) {
        ++empty_;
        return;
    }
    const bool digits = seen & kDigit;
    const bool noInteger = !digits || (seen & ~kIntegerChars), noDecimal = !digits || (seen & ~kDecimalChars);
    const bool noTime = !digits || letters > 2 || (seen & ~kTimeChars);
    const bool noWord = (seen & ~kLetters) || last - first + 1 > 5;
    const bool noDate = !digits || (seen & ~kDateChars);
    // A whole number readInteger takes is a number readDecimal takes too.
    if (check(integer_, value, noInteger, readsInteger) || check(decimal_, value, noDecimal, readsDecimal))
        countDigits(value);
    check(yesNo_, value, noWord, readsYesNo);
    check(time_, value, noTime, readsTime);
    if (dead(monthFirst_) && dead(dayFirst_)) return;
    if (noDate && monthFirst_.misfits > 0 && dayFirst_.misfits > 0) {
        ++monthFirst_.misfits;
        ++dayFirst_.misfits;
        return;
    }
    std::string why;
    const bool explain = monthFirst_.misfits == 0 || dayFirst_.misfits == 0;
    const std::optional<DateParts> parts = readDateParts(value, options_.yearPivot, explain ? &why : nullptr);
    if (!parts) {
        monthFirst_.miss(value, why);
        dayFirst_.miss(value, why);
        return;
    }
    const bool monthFirst = readDateInto(*parts, DateOrder::MonthFirst, nullptr, monthFirst_.misfits ? nullptr : &why);
    if (!monthFirst) monthFirst_.miss(value, why);
    const bool dayFirst = readDateInto(*parts, DateOrder::DayFirst, nullptr, dayFirst_.misfits ? nullptr : &why);
    if (!dayFirst) dayFirst_.miss(value, why);
    // Only a slashed date's order is open, and its two readings differ unless day and month agree.
    if (monthFirst && dayFirst && parts->slashed && parts->first != parts->second) ordersDiffer_ = true;
}

ColumnGuess ColumnInference::guess() const {
    ColumnGuess g;
    g.values = values_;
    g.empty = empty_;
    g.digits = digits_;
    const std::size_t filled = values_ - empty_;
    if (filled == 0) return g; // nothing to judge by: text
    struct Candidate {
        ColumnType type;
        const Fit *fit;
        DateOrder order;
    };
    // In order of narrowness: the first that every value fits is the column's type.
    const Candidate candidates[] = {
        {ColumnType::Integer, &integer_, DateOrder::MonthFirst},
        {ColumnType::Decimal, &decimal_, DateOrder::MonthFirst},
        {ColumnType::YesNo, &yesNo_, DateOrder::MonthFirst},
        {ColumnType::Date, &monthFirst_, DateOrder::MonthFirst},
        {ColumnType::Date, &dayFirst_, DateOrder::DayFirst},
        {ColumnType::Time, &time_, DateOrder::MonthFirst},
    };
    if (monthFirst_.misfits == 0 && dayFirst_.misfits == 0 && ordersDiffer_) {
        g.orderUndecided = true; // every date reads either way, and the two readings differ
    } else {
        for (const Candidate &c : candidates)
            if (c.fit->misfits == 0) {
                g.type = c.type;
                g.order = c.order;
                return g;
            }
    }
    if (g.orderUndecided) {
        g.nearest = ColumnType::Date;
        return g;
    }
    const Candidate *nearest = nullptr;
    for (const Candidate &c : candidates)
        if (!nearest || c.fit->misfits < nearest->fit->misfits) nearest = &c;
    // A single misfit is noted only beside values that fit, so a column of one word says nothing.
    const bool single = nearest->fit->misfits == 1 && filled >= 2;
    if (single || nearest->fit->misfits * kNoteAtMostOneIn <= filled) {
        g.nearest = nearest->type;
        g.misfit = nearest->fit->first;
        g.why = nearest->fit->why;
        g.misfits = nearest->fit->misfits;
    }
    return g;
}

void keepDigitsExact(ColumnGuess &column) {
    if (column.type != ColumnType::Decimal || column.digits <= kRealDigits) return;
    column.type = ColumnType::Text;
    column.longNumbers = true;
}

std::string ColumnGuess::note(std::string_view column) const {
    const std::string name = "column '" + std::string(column) + "'";
    if (orderUndecided) return name + " stays text: its dates read as well day first as month first";
    if (longNumbers)
        return name + " stays text: its numbers have up to " + std::to_string(digits) + " digits, more than the " +
               std::to_string(kRealDigits) + " a REAL keeps exactly";
    if (type != ColumnType::Text || nearest == ColumnType::Text) return "";
    return name + " stays text: '" + misfit + "' " + why + " (" + std::to_string(misfits) + " of " +
           std::to_string(values - empty) + " values are not " + formName(nearest) + ")";
}

bool isOwnTypedValue(ColumnType type, std::string_view v) {
    if (type != ColumnType::Integer && type != ColumnType::Decimal) return false;
    const std::size_t first = !v.empty() && v.front() == '-';
    // A digit first and last: no sign but a minus, no blank, no point without digits around it.
    if (first >= v.size() || v[first] < '0' || v[first] > '9' || v.back() < '0' || v.back() > '9') return false;
    bool point = false;
    for (std::size_t i = first; i < v.size(); ++i) {
        if (v[i] >= '0' && v[i] <= '9') continue;
        if (v[i] != '.' || point || type != ColumnType::Decimal) return false;
        point = true;
    }
    return !(type == ColumnType::Integer && v == "-0"); // an integer's zero has no sign
}

bool typedValueInto(const ColumnGuess &column, std::string_view value, std::string &out, TypeOptions options) {
    if (column.type == ColumnType::Text) {
        out += value;
        return true;
    }
    if (isEmpty(value)) return false;
    switch (column.type) {
    case ColumnType::Integer: return readIntegerInto(value, &out);
    case ColumnType::Decimal: return readDecimalInto(value, &out);
    case ColumnType::YesNo: {
        const auto yes = readYesNo(value);
        if (!yes) return false;
        out += *yes ? "true" : "false";
        return true;
    }
    case ColumnType::Date: {
        const auto parts = readDateParts(value, options.yearPivot);
        return parts && readDateInto(*parts, column.order, &out);
    }
    case ColumnType::Time: return readTimeInto(value, &out);
    case ColumnType::Text: break;
    }
    out += value;
    return true;
}

std::optional<std::string> typedValue(const ColumnGuess &column, std::string_view value, TypeOptions options) {
    std::string out;
    if (!typedValueInto(column, value, out, options)) return std::nullopt;
    return out;
}

ColumnTyping parseTyping(const std::string &types, int yearPivot) {
    ColumnTyping t;
    if (types == "infer")
        t.types = ColumnTypes::Infer;
    else if (types != "text")
        throw UsageError("types must be 'text' or 'infer', not '" + types + "'");
    // Four digits, with room for the hundred years that follow.
    if (yearPivot < 1000 || yearPivot > 9900)
        throw UsageError("the year pivot must be a year from 1000 to 9900, not " + std::to_string(yearPivot));
    t.options.yearPivot = yearPivot;
    return t;
}

} // namespace fcdb
