#pragma once

// A member read only when it is there and of the expected type, for
// payloads whose members are optional and loosely typed.

#include "base/json/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace kavru {

// Absent, null or of another type gives nullopt; never throws.
template <class T>
std::optional<T> ifPresent(const Json& object, std::string_view field) {
    const Json* value = detail::member(object, field);
    if (!value) {
        return std::nullopt;
    }
    std::string problem;
    return JsonReader<T>::read(*value, problem);
}

}  // namespace kavru
