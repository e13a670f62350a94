// column_types.cpp: inferring a column's type from its values, and each value in that type.
#include "types/column_types.h"

#include "core/error.h"

namespace fcdb {

namespace {

bool isEmpty(std::string_view value) { return value.find_first_not_of(' ') == std::string_view::npos; }

constexpr std::size_t kNoteAtMostOneIn = ColumnInference::kNoteAtMostOneIn;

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

bool ColumnInference::check(Fit &fit, std::string_view value, bool impossible,
                            bool (*read)(std::string_view, std::string *)) {
    if (dead(fit)) return false;
    // Only the first misfit's reason is kept: later ones are counted, and a value the quick look
    // rules out is not read at all.
    if (fit.misfits > 0) {
        if (impossible || !read(value, nullptr)) {
            ++fit.misfits;
            return false;
        }
        return true;
    }
    std::string why;
    if (read(value, &why)) return true;
    fit.miss(value, why);
    return false;
}

void ColumnInference::add(std::string_view value) {
    ++values_;
    if (hopeless_) {
        if (isEmpty(value)) ++empty_;
        return;
    }
    // One look at the characters rules most forms out: every typed form needs a digit but yes/no,
    // which has none and at most five letters; a time allows two letters (am, pm), the others none.
    std::size_t letters = 0, first = value.size(), last = 0;
    bool digits = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == ' ') continue;
        if (first == value.size()) first = i;
        last = i;
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && ++letters > 5) {
            last = value.size(); // a word too long for yes/no, and letters no other form has: the rest is not looked at
            break;
        }
    }
    if (first == value.size()) {
        ++empty_;
        return;
    }
    const bool noNumber = !digits || letters > 0, noTime = !digits || letters > 2;
    const bool noWord = digits || letters == 0 || last - first + 1 > 5;
    // A whole number readInteger takes is a number readDecimal takes too.
    if (!check(integer_, value, noNumber, [](std::string_view v, std::string *why) { return !!readInteger(v, why); }))
        check(decimal_, value, noNumber, [](std::string_view v, std::string *why) { return !!readDecimal(v, why); });
    check(yesNo_, value, noWord, [](std::string_view v, std::string *why) { return !!readYesNo(v, why); });
    check(time_, value, noTime, [](std::string_view v, std::string *why) { return !!readTime(v, why); });
    const bool datesDead = dead(monthFirst_) && dead(dayFirst_);
    if (datesDead) {
        hopeless_ = dead(integer_) && dead(decimal_) && dead(yesNo_) && dead(time_);
        return;
    }
    if (noNumber && monthFirst_.misfits > 0 && dayFirst_.misfits > 0) {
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
    const auto monthFirst = readDate(*parts, DateOrder::MonthFirst, monthFirst_.misfits ? nullptr : &why);
    if (!monthFirst) monthFirst_.miss(value, why);
    const auto dayFirst = readDate(*parts, DateOrder::DayFirst, dayFirst_.misfits ? nullptr : &why);
    if (!dayFirst) dayFirst_.miss(value, why);
    if (monthFirst && dayFirst && *monthFirst != *dayFirst) ordersDiffer_ = true;
}

ColumnGuess ColumnInference::guess() const {
    ColumnGuess g;
    g.values = values_;
    g.empty = empty_;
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

std::string ColumnGuess::note(std::string_view column) const {
    const std::string name = "column '" + std::string(column) + "'";
    if (orderUndecided) return name + " stays text: its dates read as well day first as month first";
    if (type != ColumnType::Text || nearest == ColumnType::Text) return "";
    return name + " stays text: '" + misfit + "' " + why + " (" + std::to_string(misfits) + " of " +
           std::to_string(values - empty) + " values are not " + formName(nearest) + ")";
}

std::optional<std::string> typedValue(const ColumnGuess &column, std::string_view value, TypeOptions options) {
    if (column.type == ColumnType::Text) return std::string(value);
    if (isEmpty(value)) return std::nullopt;
    switch (column.type) {
    case ColumnType::Integer: return readInteger(value);
    case ColumnType::Decimal: return readDecimal(value);
    case ColumnType::YesNo: {
        const auto yes = readYesNo(value);
        if (!yes) return std::nullopt;
        return std::string(*yes ? "true" : "false");
    }
    case ColumnType::Date: {
        const auto parts = readDateParts(value, options.yearPivot);
        if (!parts) return std::nullopt;
        return readDate(*parts, column.order);
    }
    case ColumnType::Time: return readTime(value);
    case ColumnType::Text: break;
    }
    return std::string(value);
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
