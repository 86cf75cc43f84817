#pragma once

#include "base/json/json.h"
#include "core/network/api_exception.h"
#include "core/network/http_client.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The reading rules every API model follows. Failures throw JsonReadError
// (naming the member); the API classes turn it into an ApiParseError.
//   required  the member must hold the type
//   optional  absent or null gives the default; another type fails
//   lenient   another type counts as absent
//   flag      true only for the JSON literal true
// Counts ("numbers cut to integers") accept integers and finite fractions
// (truncated toward zero), range-checked. Ids and timestamps accept JSON
// integers only, range-checked into their type, never through a double.
namespace kavru::model {

const Json* member(const Json& obj, const char* key);
[[noreturn]] void fail(const char* key, const char* problem);

QString reqStr(const Json& obj, const char* key);
std::optional<QString> optStr(const Json& obj, const char* key);
QString optStr(const Json& obj, const char* key, const QString& fallback);
std::optional<QString> lenStr(const Json& obj, const char* key);
bool flag(const Json& obj, const char* key);
std::optional<bool> optBool(const Json& obj, const char* key);

// Counts.
int64_t reqCount(const Json& obj, const char* key);
std::optional<int64_t> optCount(const Json& obj, const char* key);
// The value as a count, or none when it is not a finite number in range.
std::optional<int64_t> asCount(const Json& value);

// Ids and timestamps: integers only.
int64_t reqInt(const Json& obj, const char* key);
std::optional<int64_t> optInt(const Json& obj, const char* key);
uint32_t reqU32(const Json& obj, const char* key);
std::optional<int64_t> asInt(const Json& value);

// ISO 8601 date-times, in UTC.
std::optional<QDateTime> parseDate(const QString& text);
QDateTime reqDate(const Json& obj, const char* key);                   // required, strict
std::optional<QDateTime> optDate(const Json& obj, const char* key);    // optional, strict
std::optional<QDateTime> looseDate(const Json& obj, const char* key);  // a valid text date or none
std::optional<QDateTime> lenientLooseDate(const Json& obj, const char* key);

// Lists: absent or null read as empty; another type fails.
const Json& optList(const Json& obj, const char* key);
const Json& reqList(const Json& obj, const char* key);
// The string items of a list (others skipped); a non-list gives none.
std::optional<QStringList> stringItems(const Json* value);
// An object member, absent or null gives none; another type fails.
const Json* optObj(const Json& obj, const char* key);

// Reads each item of a list that must hold objects.
template <class T>
std::vector<T> objects(const Json& list, const char* key, T (*read)(const Json&)) {
    std::vector<T> out;
    if (!list.is_array()) {
        return out;
    }
    out.reserve(list.size());
    for (const Json& item : list) {
        if (!item.is_object()) {
            fail(key, "holds an item that is not an object");
        }
        out.push_back(read(item));
    }
    return out;
}

// The JSON object of an answer's body; an empty body gives none.
std::optional<Json> bodyOf(const HttpResponse& response);
// The answer's object, or an ApiParseError.
Json objectAnswer(const HttpResponse& response);
// The answer's object; an empty body reads as {}.
Json objectOrEmpty(const HttpResponse& response);

// Runs `read` and turns a reading failure into an ApiParseError with the
// answer's status.
template <class F>
auto readAnswer(const HttpResponse& response, F&& read) -> decltype(read(std::declval<const Json&>())) {
    try {
        const Json body = objectAnswer(response);
        return read(body);
    } catch (const JsonReadError& e) {
        throw ApiParseError(QString::fromUtf8(e.what()), response.status);
    }
}

template <class F>
auto readAnswerOrEmpty(const HttpResponse& response, F&& read) -> decltype(read(std::declval<const Json&>())) {
    try {
        const Json body = objectOrEmpty(response);
        return read(body);
    } catch (const JsonReadError& e) {
        throw ApiParseError(QString::fromUtf8(e.what()), response.status);
    }
}

std::string s(const QString& text);

}  // namespace kavru::model
