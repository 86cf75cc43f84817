// The host channel codec in both directions: bytes from the other side of
// the messenger read as a value, a method call and an answer; every value
// read is written again and must read back to the same bytes.

#include "tests/fuzz/support/fuzz_support.h"

#include "base/channels/method_codec.h"
#include "base/channels/standard_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QVariant value = StandardCodec::decode(bytes);
        const QByteArray once = StandardCodec::encode(value);
        const QByteArray twice = StandardCodec::encode(StandardCodec::decode(once));
        if (once != twice) fuzz::broken("a value written again reads back differently");
    } catch (const CodecError&) {}
    try {
        const MethodCall call = MethodCodec::decodeCall(bytes);
        const MethodCall again = MethodCodec::decodeCall(MethodCodec::encodeCall(call));
        if (again.method != call.method) fuzz::broken("a call written again names another method");
    } catch (const CodecError&) {}
    try {
        const MethodAnswer answer = MethodCodec::decodeAnswer(bytes);
        if (answer.kind == MethodAnswer::Kind::Success) (void)MethodCodec::encodeSuccess(answer.value);
        if (answer.kind == MethodAnswer::Kind::Error && answer.error) (void)MethodCodec::encodeError(*answer.error);
    } catch (const CodecError&) {}
    return 0;
}
