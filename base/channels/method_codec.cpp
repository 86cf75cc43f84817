/*
 * Lays out method calls and their answers as sequences of standard codec values. Encoding writes
 * the fields into one CodecWriter; decoding reads them back in the same order and then demands
 * that no bytes remain. Field order and count are fixed, since nothing on the wire names a field.
 * Bad input leaves as CodecError, which the method channel turns into its own error codes.
 */
#include "base/channels/method_codec.h"

namespace kavru {

namespace {
// The first byte of an answer that has bytes; an empty answer is the third kind and carries no
// marker.
constexpr uint8_t kSuccess = 0x00;
constexpr uint8_t kError = 0x01;
}  // namespace

// Missing arguments are still written, as a null. A call to "ping" without arguments is 06 04 70
// 69 6e 67 00: string, size 4, the name, null.
QByteArray MethodCodec::encodeCall(const MethodCall& call) {
    CodecWriter writer;
    writer.writeValue(QVariant(call.method));
    writer.writeValue(call.arguments);
    return writer.take();
}

MethodCall MethodCodec::decodeCall(QByteArrayView bytes) {
    CodecReader reader(bytes);
    const QVariant method = reader.readValue();
    if (method.typeId() != QMetaType::QString) {
        throw CodecError("malformed method call: the method name is not a string");
    }
    // The arguments value is required: a message that stops after the name fails in this read.
    MethodCall call{method.toString(), reader.readValue()};
    reader.expectEnd();
    return call;
}

QByteArray MethodCodec::encodeSuccess(const QVariant& result) {
    CodecWriter writer;
    writer.writeByte(kSuccess);
    writer.writeValue(result);
    return writer.take();
}

QByteArray MethodCodec::encodeError(const ChannelError& error) {
    CodecWriter writer;
    writer.writeByte(kError);
    writer.writeValue(QVariant(error.code));
    // A null message goes out as the null value; passed on as a string it would become an empty
    // string, 06 00.
    writer.writeValue(error.message.isNull() ? QVariant() : QVariant(error.message));
    writer.writeValue(error.details);
    return writer.take();
}

MethodAnswer MethodCodec::decodeAnswer(QByteArrayView bytes) {
    MethodAnswer answer;
    if (bytes.isEmpty()) {
        answer.kind = MethodAnswer::Kind::NotImplemented;
        return answer;
    }
    CodecReader reader(bytes);
    const uint8_t kind = reader.readByte();
    if (kind == kSuccess) {
        answer.kind = MethodAnswer::Kind::Success;
        answer.value = reader.readValue();
    } else if (kind == kError) {
        // All three fields are read before any is checked, because each read only finds its place
        // once the previous one has moved the position.
        const QVariant code = reader.readValue();
        const QVariant message = reader.readValue();
        QVariant details = reader.readValue();
        if (code.typeId() != QMetaType::QString) {
            throw CodecError("malformed error answer: the code is not a string");
        }
        // An invalid QVariant is the wire's null and stands for "no message", so only a valid
        // value of another type is refused.
        if (message.isValid() && message.typeId() != QMetaType::QString) {
            throw CodecError("malformed error answer: the message is not a string");
        }
        answer.kind = MethodAnswer::Kind::Error;
        answer.error.emplace(code.toString(), message.isValid() ? message.toString() : QString(), std::move(details));
    } else {
        throw CodecError("malformed answer: unknown answer kind " + std::to_string(kind));
    }
    // Applies to both success and error, so a correct answer with extra bytes is refused as well.
    reader.expectEnd();
    return answer;
}

}  // namespace kavru
