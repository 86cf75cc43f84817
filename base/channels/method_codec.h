#pragma once

// Method calls and answers on top of the standard codec.
//
//   call            value(string method), value(arguments)
//   success         0x00, value(result)
//   error           0x01, value(string code), value(string or null message), value(details)
//   not implemented no bytes at all
//
// Decoding refuses malformed bytes with CodecError.

#include "base/channels/channel_error.h"
#include "base/channels/standard_codec.h"

#include <optional>

namespace kavru {

struct MethodCall {
    QString method;
    QVariant arguments;
};

// One answer as read from the wire.
struct MethodAnswer {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;                     // Success
    std::optional<ChannelError> error;  // Error
};

struct MethodCodec {
    static QByteArray encodeCall(const MethodCall& call);
    static MethodCall decodeCall(QByteArrayView bytes);

    static QByteArray encodeSuccess(const QVariant& result);
    static QByteArray encodeError(const ChannelError& error);
    static QByteArray encodeNotImplemented() { return {}; }
    static MethodAnswer decodeAnswer(QByteArrayView bytes);
};

}  // namespace kavru
