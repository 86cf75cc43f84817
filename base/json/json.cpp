/*
 * Turns JSON text and members into C++ values, strictly or forgivingly. Member reads go through
 * detail::member, which folds "not an object", "absent" and "null" into one null pointer, so a
 * reader only decides whether that is an error, a default or nothing. Strict readers report
 * through detail::throwRead, which carries the field name into the message; countOf and
 * stringItems return nullopt instead.
 */
#include "base/json/json.h"

#include <cmath>

namespace kavru {

// The base class is built before field_, so the message reads the name before std::move empties
// it.
JsonReadError::JsonReadError(std::string field, const std::string& problem)
    : std::runtime_error((field.empty() ? std::string("document") : field) + ": " + problem),
      field_(std::move(field)) {}

Json parseJson(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw JsonReadError({}, std::string("malformed JSON (") + e.what() + ")");
    }
}

namespace detail {

const Json* member(const Json& object, std::string_view field) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(field);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

void throwRead(std::string_view field, const std::string& problem) {
    throw JsonReadError(std::string(field), problem);
}

}  // namespace detail

bool flag(const Json& object, std::string_view field, bool fallback) {
    return lenient<bool>(object, field, fallback);
}

std::optional<QDateTime> parseIsoDate(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) {
        return std::nullopt;
    }
    // An offset in the text is folded in here: 12:00:00+02:00 becomes 10:00:00 UTC.
    return at.toUTC();
}

std::optional<int64_t> countOf(const Json& value) {
    if (value.is_number_integer()) {
        // Unsigned values above the int64 maximum arrive here too; tryRead's range check makes
        // 9223372036854775808 nullopt instead of a negative number.
        return tryRead<int64_t>(value);
    }
    if (value.is_number_float()) {
        // Cuts before testing the range, so 2.7 gives 2 and -0.9 gives 0. The lower bound itself
        // is accepted, since -2^63 fits an int64.
        const double t = std::trunc(value.get<double>());
        // Doubles at or above 2^63 do not fit; the bound is exact in binary.
        if (!std::isfinite(t) || t >= 9223372036854775808.0 || t < -9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<int64_t>(t);
    }
    return std::nullopt;
}

int64_t requiredCount(const Json& object, std::string_view field) {
    const Json* value = detail::member(object, field);
    if (!value) {
        detail::throwRead(field, "is missing");
    }
    // Tested apart from countOf, whose nullopt does not tell a wrong type from a number that does
    // not fit.
    if (!value->is_number()) {
        detail::throwRead(field, "expected a number");
    }
    const std::optional<int64_t> out = countOf(*value);
    if (!out) {
        detail::throwRead(field, "number out of range");
    }
    return *out;
}

std::optional<int64_t> optionalCount(const Json& object, std::string_view field) {
    // Only absence and null are forgiven; a string here still throws from requiredCount.
    if (!detail::member(object, field)) {
        return std::nullopt;
    }
    return requiredCount(object, field);
}

const Json& optionalList(const Json& object, std::string_view field) {
    // Static because a reference to it is returned and must outlive the call.
    static const Json empty = Json::array();
    const Json* value = detail::member(object, field);
    if (!value) {
        return empty;
    }
    if (!value->is_array()) {
        detail::throwRead(field, "expected a list");
    }
    return *value;
}

const Json& requiredList(const Json& object, std::string_view field) {
    const Json* value = detail::member(object, field);
    if (!value) {
        detail::throwRead(field, "is missing");
    }
    if (!value->is_array()) {
        detail::throwRead(field, "expected a list");
    }
    return *value;
}

const Json* optionalObject(const Json& object, std::string_view field) {
    const Json* value = detail::member(object, field);
    if (value && !value->is_object()) {
        detail::throwRead(field, "expected an object");
    }
    return value;
}

std::optional<QStringList> stringItems(const Json* value) {
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    QStringList out;
    for (const Json& item : *value) {
        if (item.is_string()) {
            out.push_back(QString::fromStdString(item.get_ref<const std::string&>()));
        }
    }
    return out;
}

}  // namespace kavru
