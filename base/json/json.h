#pragma once

#include <nlohmann/json.hpp>

#include <QString>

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

// A boolean member, read leniently.
bool flag(const Json& object, std::string_view field, bool fallback);

}  // namespace kavru
