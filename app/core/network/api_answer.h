#pragma once

// Reading the service's answers: the body as a JSON object, and reading
// failures turned into an ApiParseError carrying the answer's status. The
// members themselves are read with the base/json readers.

#include "base/json/json.h"
#include "core/network/api_exception.h"
#include "core/network/http_client.h"

#include <QString>

#include <optional>
#include <string>

namespace kavru {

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

// Qt text as the JSON library's string.
std::string toStd(const QString& text);

}  // namespace kavru
