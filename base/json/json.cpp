#include "base/json/json.h"

namespace kavru {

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

}  // namespace kavru
