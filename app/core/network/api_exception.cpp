/*
 * Builds ApiExceptions from error answers and sorts caught errors by what they carry. fromAnswer
 * reads the message, code and details out of a body; carried finds the exception inside an
 * exception_ptr, and the public tests look at its status and code.
 */
#include "core/network/api_exception.h"

#include "core/network/http_client.h"
#include "core/network/ws_frames.h"

namespace kavru {

namespace {

// The error body as a map: an object is taken as it is; a text counts when,
// trimmed, it begins with "{" and parses as a JSON object.
std::optional<Json> asMap(const Json& body) {
    if (body.is_object()) {
        return body;
    }
    if (!body.is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(body.get<std::string>()).trimmed();
    // Plain text or an HTML page stops here without a parse.
    if (!text.startsWith(QLatin1Char('{'))) {
        return std::nullopt;
    }
    if (!jsonDepthWithin(text.toStdString())) {
        return std::nullopt;
    }
    try {
        Json parsed = parseJson(text.toStdString());
        if (parsed.is_object()) {
            return parsed;
        }
    } catch (const std::exception&) {}
    return std::nullopt;
}

QString textForm(const Json& value) {
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    return QString::fromStdString(value.dump());
}

}  // namespace

// Details that are not an object become {}. utf8_ is initialized after message_, following the
// order of declaration, and keeps the text that what() points to.
ApiException::ApiException(QString message, std::optional<int> status, std::optional<QString> code, Json details)
    : message_(std::move(message)),
      status_(status),
      code_(std::move(code)),
      details_(details.is_object() ? std::move(details) : Json::object()),
      utf8_(message_.toStdString()) {}

ApiException ApiException::fromAnswer(std::optional<int> status, const Json& body, const QString& failureMessage) {
    const QString fallback = failureMessage.isEmpty() ? QStringLiteral("Request failed") : failureMessage;
    const std::optional<Json> map = asMap(body);
    if (!map) {
        return ApiException(fallback, status);
    }
    QString message = fallback;
    // A missing or null message keeps the fallback, while another kind is shown as JSON text: 42
    // becomes "42".
    if (auto it = map->find("message"); it != map->end() && !it->is_null()) {
        message = textForm(*it);
    }
    std::optional<QString> code;
    // A number or an empty text gives no code, so code() is never an empty string when built here.
    if (auto it = map->find("code"); it != map->end() && it->is_string() && !it->get<std::string>().empty()) {
        code = QString::fromStdString(it->get<std::string>());
    }
    Json details = Json::object();
    if (auto it = map->find("details"); it != map->end() && it->is_object()) {
        details = *it;
    }
    return ApiException(message, status, code, std::move(details));
}

namespace {

// The exception an error carries, before the code test.
std::optional<ApiException> carried(const std::exception_ptr& error) {
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e;
    } catch (const HttpFailure& f) {
        // An exception already attached wins over one rebuilt from the answer; with neither, the
        // failure carries none.
        if (f.error()) {
            return *f.error();
        }
        if (f.response()) {
            return ApiException::fromAnswer(f.response()->status, Json(f.response()->body.toStdString()), f.message());
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// Judges by type alone, so a connection failure without an answer counts too.
bool isServiceFailure(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException&) {
        return true;
    } catch (const HttpFailure&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<ApiException> apiExceptionOf(const std::exception_ptr& error) {
    std::optional<ApiException> e = carried(error);
    if (!e || !e->code()) {
        return std::nullopt;
    }
    return e;
}

// A 502 with an HTML page has a status but no code, so it gives true; a failure without an answer
// has no status and gives false. An ApiParseError that holds a status also gives true.
bool answeredInTheBackendsPlace(const std::exception_ptr& error) {
    std::optional<ApiException> e = carried(error);
    return e && e->status() && !e->code();
}

// Both parts are needed: a 404 with another code, or with none, gives false.
bool isGenericNotFound(const ApiException& error) {
    return error.status() == 404 && error.hasCode("NOT_FOUND");
}

}  // namespace kavru
