/*
 * Turns a response body into JSON for the readers in the header. bodyOf parses; objectAnswer and
 * objectOrEmpty differ in whether an empty body is an error or {}.
 */
#include "core/network/api_answer.h"

#include "core/network/ws_frames.h"

namespace kavru {

std::string toStd(const QString& text) {
    return text.toStdString();
}

std::optional<Json> bodyOf(const HttpResponse& response) {
    // A body of nothing but whitespace counts as empty, while the text "null" does not: it parses
    // to JSON null, which both object readers refuse.
    if (response.body.trimmed().isEmpty()) {
        return std::nullopt;
    }
    if (!jsonDepthWithin(std::string_view(response.body.constData(), std::size_t(response.body.size())))) {
        throw ApiParseError(QStringLiteral("the answer is nested too deeply"), response.status);
    }
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value and is
    // reported with the status.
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

}  // namespace kavru
