#pragma once

#include "base/json/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace kavru {

// Every failure of a request to the service reaches its caller as one of these:
// the answer's status (none when no answer came), the service's error code
// (a non-empty text, or none) and its details object (empty when none).
class ApiException : public std::exception {
public:
    ApiException(QString message, std::optional<int> status = std::nullopt, std::optional<QString> code = std::nullopt,
                 Json details = Json::object());

    // Builds the exception of an error answer. `body` is either already
    // parsed (an object) or a JSON string holding the answer's text; anything
    // else counts as no map. `failureMessage` is the transport's own message.
    static ApiException fromAnswer(std::optional<int> status, const Json& body, const QString& failureMessage);

    const QString& message() const noexcept { return message_; }
    std::optional<int> status() const noexcept { return status_; }
    const std::optional<QString>& code() const noexcept { return code_; }
    const Json& details() const noexcept { return details_; }
    bool hasCode(const char* code) const { return code_ && *code_ == QLatin1String(code); }

    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::optional<int> status_;
    std::optional<QString> code_;
    Json details_;
    std::string utf8_;
};

// A request whose answer could not be read into its model (a required member
// missing or of the wrong kind, an integer out of range). It is an
// ApiException without a code, carrying the answer's status.
class ApiParseError : public ApiException {
public:
    ApiParseError(const QString& problem, std::optional<int> status = std::nullopt)
        : ApiException(QStringLiteral("unreadable answer: ") + problem, status) {}
};

// A state error: an operation refused before anything was sent (for example
// "missing access token", "WebSocket not connected").
class StateError : public std::exception {
public:
    explicit StateError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// An argument error: a programming error refused before anything was sent.
class ArgumentError : public std::exception {
public:
    explicit ArgumentError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// The ApiException carried by any error when it has a code, else none: the
// error is an ApiException, or an HTTP failure carrying one, or an HTTP
// failure with an answer.
std::optional<ApiException> apiExceptionOf(const std::exception_ptr& error);

// Whether an error was raised by a request: the service's refusal or the
// HTTP client's failure (anything else is a fault of the caller).
bool isServiceFailure(const std::exception_ptr& error);
// True when the error carries an exception with a status and no code: an
// answer came, but not one of the service's refusals.
bool answeredInTheBackendsPlace(const std::exception_ptr& error);
// A 404 with the code "NOT_FOUND".
bool isGenericNotFound(const ApiException& error);

}  // namespace kavru
