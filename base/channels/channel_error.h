#pragma once

#include <QString>
#include <QVariant>

#include <exception>
#include <string>

namespace kavru {

// Codes of the failures that the channel layer itself produces.
namespace channel_code {
// The other side sent bytes that are not a method call.
inline constexpr const char* MalformedCall = "MALFORMED_CALL";
// The other side answered with bytes that are not an answer.
inline constexpr const char* MalformedAnswer = "MALFORMED_ANSWER";
// A handler failed with something other than a ChannelError.
inline constexpr const char* HandlerFailed = "HANDLER_FAILED";
// An event stream was asked of a channel that has no stream handler.
inline constexpr const char* NoStreamHandler = "NO_STREAM_HANDLER";
}  // namespace channel_code

// An error answer on a channel: a code, a message (may be null) and details.
// Handlers throw it to answer with an error; invokeMethod throws it when the
// other side answered with one.
class ChannelError : public std::exception {
public:
    explicit ChannelError(QString code, QString message = {}, QVariant details = {})
        : code(std::move(code)),
          message(std::move(message)),
          details(std::move(details)),
          what_((this->code + QStringLiteral(": ") + this->message).toStdString()) {}

    const char* what() const noexcept override { return what_.c_str(); }

    QString code;
    QString message;
    QVariant details;

private:
    std::string what_;
};

// The other side does not handle the method (or has no handler for the
// channel at all). Handlers throw it to answer "not implemented".
class ChannelNotImplemented : public std::exception {
public:
    ChannelNotImplemented() = default;
    ChannelNotImplemented(QString channel, QString method)
        : channel(std::move(channel)),
          method(std::move(method)),
          what_(
              ("\"" + this->method + "\" is not implemented on the channel \"" + this->channel + "\"").toStdString()) {}

    const char* what() const noexcept override { return what_.empty() ? "not implemented" : what_.c_str(); }

    QString channel;
    QString method;

private:
    std::string what_;
};

using NotImplemented = ChannelNotImplemented;

}  // namespace kavru
