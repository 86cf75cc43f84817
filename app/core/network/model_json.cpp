#include "core/network/model_json.h"

#include "core/network/ws_frames.h"

#include <cmath>

namespace kavru::model {

std::string s(const QString& text) {
    return text.toStdString();
}

const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) {
        return nullptr;
    }
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

void fail(const char* key, const char* problem) {
    throw JsonReadError(key, problem);
}

QString reqStr(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) {
        fail(key, "is missing");
    }
    if (!v->is_string()) {
        fail(key, "expected a string");
    }
    return QString::fromStdString(v->get_ref<const std::string&>());
}

std::optional<QString> optStr(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        fail(key, "expected a string");
    }
    return QString::fromStdString(v->get_ref<const std::string&>());
}

QString optStr(const Json& obj, const char* key, const QString& fallback) {
    return optStr(obj, key).value_or(fallback);
}

std::optional<QString> lenStr(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(v->get_ref<const std::string&>());
}

bool flag(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<bool> optBool(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_boolean()) {
        fail(key, "expected a boolean");
    }
    return v->get<bool>();
}

std::optional<int64_t> asInt(const Json& value) {
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    if (value.is_number_unsigned()) {
        const auto raw = value.get<uint64_t>();
        if (!std::in_range<int64_t>(raw)) {
            return std::nullopt;
        }
        return static_cast<int64_t>(raw);
    }
    return value.get<int64_t>();
}

std::optional<int64_t> asCount(const Json& value) {
    if (value.is_number_integer()) {
        return asInt(value);
    }
    if (value.is_number_float()) {
        const double t = std::trunc(value.get<double>());
        // Doubles at or above 2^63 do not fit; the bound is exact in binary.
        if (!std::isfinite(t) || t >= 9223372036854775808.0 || t < -9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<int64_t>(t);
    }
    return std::nullopt;
}

int64_t reqCount(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) {
        fail(key, "is missing");
    }
    if (!v->is_number()) {
        fail(key, "expected a number");
    }
    const std::optional<int64_t> out = asCount(*v);
    if (!out) {
        fail(key, "number out of range");
    }
    return *out;
}

std::optional<int64_t> optCount(const Json& obj, const char* key) {
    if (!member(obj, key)) {
        return std::nullopt;
    }
    return reqCount(obj, key);
}

int64_t reqInt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) {
        fail(key, "is missing");
    }
    if (!v->is_number_integer()) {
        fail(key, "expected an integer");
    }
    const std::optional<int64_t> out = asInt(*v);
    if (!out) {
        fail(key, "integer out of range");
    }
    return *out;
}

std::optional<int64_t> optInt(const Json& obj, const char* key) {
    if (!member(obj, key)) {
        return std::nullopt;
    }
    return reqInt(obj, key);
}

uint32_t reqU32(const Json& obj, const char* key) {
    const int64_t v = reqInt(obj, key);
    if (!std::in_range<uint32_t>(v)) {
        fail(key, "integer out of range");
    }
    return static_cast<uint32_t>(v);
}

std::optional<QDateTime> parseDate(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) {
        return std::nullopt;
    }
    return at.toUTC();
}

QDateTime reqDate(const Json& obj, const char* key) {
    const std::optional<QDateTime> at = parseDate(reqStr(obj, key));
    if (!at) {
        fail(key, "expected an ISO 8601 date-time");
    }
    return *at;
}

std::optional<QDateTime> optDate(const Json& obj, const char* key) {
    const std::optional<QString> text = optStr(obj, key);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<QDateTime> at = parseDate(*text);
    if (!at) {
        fail(key, "expected an ISO 8601 date-time");
    }
    return at;
}

std::optional<QDateTime> looseDate(const Json& obj, const char* key) {
    const std::optional<QString> text = optStr(obj, key);
    return text ? parseDate(*text) : std::nullopt;
}

std::optional<QDateTime> lenientLooseDate(const Json& obj, const char* key) {
    const std::optional<QString> text = lenStr(obj, key);
    return text ? parseDate(*text) : std::nullopt;
}

const Json& optList(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    const Json* v = member(obj, key);
    if (!v) {
        return empty;
    }
    if (!v->is_array()) {
        fail(key, "expected a list");
    }
    return *v;
}

const Json& reqList(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) {
        fail(key, "is missing");
    }
    if (!v->is_array()) {
        fail(key, "expected a list");
    }
    return *v;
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

const Json* optObj(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) {
        return nullptr;
    }
    if (!v->is_object()) {
        fail(key, "expected an object");
    }
    return v;
}

std::optional<Json> bodyOf(const HttpResponse& response) {
    if (response.body.trimmed().isEmpty()) {
        return std::nullopt;
    }
    if (!jsonDepthWithin(std::string_view(response.body.constData(), std::size_t(response.body.size())))) {
        throw ApiParseError(QStringLiteral("the answer is nested too deeply"), response.status);
    }
    Json parsed = Json::parse(response.body.constBegin(), response.body.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        throw ApiParseError(QStringLiteral("the answer is not JSON"), response.status);
    }
    return parsed;
}

Json objectAnswer(const HttpResponse& response) {
    std::optional<Json> body = bodyOf(response);
    if (!body || !body->is_object()) {
        throw ApiParseError(QStringLiteral("the answer is not a JSON object"), response.status);
    }
    return std::move(*body);
}

Json objectOrEmpty(const HttpResponse& response) {
    std::optional<Json> body = bodyOf(response);
    if (!body) {
        return Json::object();
    }
    if (!body->is_object()) {
        throw ApiParseError(QStringLiteral("the answer is not a JSON object"), response.status);
    }
    return std::move(*body);
}

}  // namespace kavru::model
