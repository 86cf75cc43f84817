#pragma once

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavru {

// Wire and stored JSON keep member order: it is part of the format.
using Json = nlohmann::ordered_json;

// A malformed input. `field()` names the member ("" for the document itself,
// "members[2]" inside a list); what() reads "<field>: <problem>".
class JsonReadError : public std::runtime_error {
public:
    JsonReadError(std::string field, const std::string& problem);
    const std::string& field() const noexcept { return field_; }

private:
    std::string field_;
};

// Parses a whole document; malformed text (including bad UTF-8) is a JsonReadError.
Json parseJson(std::string_view text);

// How one JSON value becomes a T. `read` returns nullopt and fills `problem`
// when the value does not fit. Specialise for your own types.
template <class T, class Enable = void>
struct JsonReader;

namespace detail {

template <class T>
std::optional<T> readInteger(const Json& value, std::string& problem) {
    if (!value.is_number_integer()) {
        problem = "expected an integer";
        return std::nullopt;
    }
    if (value.is_number_unsigned()) {
        const auto raw = value.get<uint64_t>();
        if (!std::in_range<T>(raw)) {
            problem = "integer out of range";
            return std::nullopt;
        }
        return static_cast<T>(raw);
    }
    const auto raw = value.get<int64_t>();
    if (!std::in_range<T>(raw)) {
        problem = "integer out of range";
        return std::nullopt;
    }
    return static_cast<T>(raw);
}

}  // namespace detail

template <class T>
struct JsonReader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::optional<T> read(const Json& value, std::string& problem) {
        return detail::readInteger<T>(value, problem);
    }
};

template <>
struct JsonReader<bool> {
    static std::optional<bool> read(const Json& value, std::string& problem) {
        if (!value.is_boolean()) {
            problem = "expected a boolean";
            return std::nullopt;
        }
        return value.get<bool>();
    }
};

// Any JSON number (integer or not).
template <>
struct JsonReader<double> {
    static std::optional<double> read(const Json& value, std::string& problem) {
        if (!value.is_number()) {
            problem = "expected a number";
            return std::nullopt;
        }
        return value.get<double>();
    }
};

template <>
struct JsonReader<std::string> {
    static std::optional<std::string> read(const Json& value, std::string& problem) {
        if (!value.is_string()) {
            problem = "expected a string";
            return std::nullopt;
        }
        return value.get_ref<const std::string&>();
    }
};

template <>
struct JsonReader<QString> {
    static std::optional<QString> read(const Json& value, std::string& problem) {
        if (!value.is_string()) {
            problem = "expected a string";
            return std::nullopt;
        }
        return QString::fromStdString(value.get_ref<const std::string&>());
    }
};

// An ISO 8601 date-time text (milliseconds allowed), read as UTC. Empty or
// unreadable text is none.
std::optional<QDateTime> parseIsoDate(const QString& text);

template <>
struct JsonReader<QDateTime> {
    static std::optional<QDateTime> read(const Json& value, std::string& problem) {
        if (!value.is_string()) {
            problem = "expected a string";
            return std::nullopt;
        }
        std::optional<QDateTime> at = parseIsoDate(QString::fromStdString(value.get_ref<const std::string&>()));
        if (!at) {
            problem = "expected an ISO 8601 date-time";
        }
        return at;
    }
};

// The value as it is (any type but null, which counts as absent).
template <>
struct JsonReader<Json> {
    static std::optional<Json> read(const Json& value, std::string&) { return value; }
};

template <class U>
struct JsonReader<std::vector<U>> {
    // The failing element's index goes into `problem` as "[i]: ...".
    static std::optional<std::vector<U>> read(const Json& value, std::string& problem) {
        if (!value.is_array()) {
            problem = "expected a list";
            return std::nullopt;
        }
        std::vector<U> out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            std::string inner;
            std::optional<U> element = value[i].is_null() ? std::nullopt : JsonReader<U>::read(value[i], inner);
            if (!element) {
                problem = '[' + std::to_string(i) + "] " + (inner.empty() ? std::string("is null") : inner);
                return std::nullopt;
            }
            out.push_back(std::move(*element));
        }
        return out;
    }
};

namespace detail {

// nullptr when `object` is not an object or the member is absent or null.
const Json* member(const Json& object, std::string_view field);
[[noreturn]] void throwRead(std::string_view field, const std::string& problem);

}  // namespace detail

// A value read on its own (a list element, a whole document); `name` is what
// a failure calls it.
template <class T>
T readJson(const Json& value, std::string_view name) {
    std::string problem;
    if (value.is_null()) {
        detail::throwRead(name, "is missing");
    }
    std::optional<T> out = JsonReader<T>::read(value, problem);
    if (!out) {
        detail::throwRead(name, problem);
    }
    return std::move(*out);
}

// Present, not null, of the right type.
template <class T>
T required(const Json& object, std::string_view field) {
    if (!object.is_object()) {
        detail::throwRead(field, "is missing (not inside an object)");
    }
    const Json* value = detail::member(object, field);
    if (!value) {
        detail::throwRead(field, "is missing");
    }
    std::string problem;
    std::optional<T> out = JsonReader<T>::read(*value, problem);
    if (!out) {
        detail::throwRead(field, problem);
    }
    return std::move(*out);
}

// Absent or null gives nullopt; a present value of the wrong type is an error.
template <class T>
std::optional<T> optional(const Json& object, std::string_view field) {
    const Json* value = detail::member(object, field);
    if (!value) {
        return std::nullopt;
    }
    std::string problem;
    std::optional<T> out = JsonReader<T>::read(*value, problem);
    if (!out) {
        detail::throwRead(field, problem);
    }
    return out;
}

// Absent, null, mistyped or out of range gives the fallback; never throws.
template <class T>
T lenient(const Json& object, std::string_view field, T fallback) {
    const Json* value = detail::member(object, field);
    if (!value) {
        return fallback;
    }
    std::string problem;
    std::optional<T> out = JsonReader<T>::read(*value, problem);
    return out ? std::move(*out) : std::move(fallback);
}

// Absent, null, mistyped or out of range gives none; never throws.
template <class T>
std::optional<T> lenient(const Json& object, std::string_view field) {
    const Json* value = detail::member(object, field);
    if (!value) {
        return std::nullopt;
    }
    std::string problem;
    return JsonReader<T>::read(*value, problem);
}

// A value read on its own, leniently: none when it does not fit.
template <class T>
std::optional<T> tryRead(const Json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    std::string problem;
    return JsonReader<T>::read(value, problem);
}

// A boolean member, read leniently: true only for the JSON literal true
// (with the default fallback).
bool flag(const Json& object, std::string_view field, bool fallback = false);

// The member itself; nullptr when `object` is not an object or the member is
// absent or null.
inline const Json* memberOf(const Json& object, std::string_view field) {
    return detail::member(object, field);
}

// Counts: numbers cut to integers. Integers and finite fractions (truncated
// toward zero) are accepted when they fit an int64; anything else fails
// ("expected a number", "number out of range"). A huge double never reaches
// an integer conversion.
std::optional<int64_t> countOf(const Json& value);
int64_t requiredCount(const Json& object, std::string_view field);
std::optional<int64_t> optionalCount(const Json& object, std::string_view field);

// Lists and objects. An absent or null list reads as empty; another type
// fails. An absent or null object gives nullptr; another type fails.
const Json& optionalList(const Json& object, std::string_view field);
const Json& requiredList(const Json& object, std::string_view field);
const Json* optionalObject(const Json& object, std::string_view field);
// Reads each item of a list that must hold objects; a non-list reads as
// empty, an item that is not an object fails naming `field`.
template <class T, class Read>
std::vector<T> readObjects(const Json& list, std::string_view field, Read read) {
    std::vector<T> out;
    if (!list.is_array()) {
        return out;
    }
    out.reserve(list.size());
    for (const Json& item : list) {
        if (!item.is_object()) {
            detail::throwRead(field, "holds an item that is not an object");
        }
        out.push_back(read(item));
    }
    return out;
}
// The string items of a list (others skipped); none when it is not a list.
std::optional<QStringList> stringItems(const Json* value);

}  // namespace kavru
