#pragma once

#include "base/channels/channel_error.h"
#include "base/channels/messenger.h"
#include "base/channels/method_codec.h"

#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace kavru {

// A named method channel over a messenger end.
//
//     MethodChannel media("mavrel/media", messenger);
//     QVariant free = co_await media.invokeMethod("freeDiskBytes", QVariantMap{{"path", dir}});
//
//     media.setMethodCallHandler([](const MethodCall& call) -> QVariant {
//         if (call.method == "freeDiskBytes") return ...;
//         throw ChannelNotImplemented();
//     });
//
// invokeMethod resumes on the main thread with the result, or throws
// ChannelError (an error answer, or MALFORMED_ANSWER when the answer cannot
// be read) or ChannelNotImplemented (the method is unknown there, or the
// channel has no handler there). Arguments the codec cannot carry throw
// CodecError.
//
// A handler runs on the main thread. It answers with its return value;
// throwing ChannelError answers with that error, ChannelNotImplemented with
// "not implemented", any other exception with HANDLER_FAILED; bytes that are
// not a method call are answered with MALFORMED_CALL without calling it.
//
// The channel object must stay where it is while a handler is set (it is
// neither copyable nor movable); removing the handler or destroying the
// channel stops deliveries. Answers to calls in flight still arrive.
class MethodChannel {
public:
    using Handler = std::function<QVariant(const MethodCall&)>;
    using AsyncHandler = std::function<QCoro::Task<QVariant>(MethodCall)>;

    MethodChannel(QString name, const KavruMessenger* messenger);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const QString& name() const { return name_; }
    const KavruMessenger* messenger() const { return messenger_; }

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {});

    // Sends a call whose answer nobody waits for (the host's notifications
    // to the application). Throws CodecError for arguments the codec cannot carry.
    void invokeMethodWithoutReply(const QString& method, const QVariant& arguments = {});

    // An empty handler removes it.
    void setMethodCallHandler(Handler handler);
    // For handlers that must wait for something before they answer.
    void setAsyncMethodCallHandler(AsyncHandler handler);

    // Answers one call with `handler` (shared by both handler kinds and by
    // the event channel). Always answers exactly once.
    static void answerCall(const KavruMessenger* messenger, KavruResponse* response, const uint8_t* bytes, size_t size,
                           const std::shared_ptr<const AsyncHandler>& handler);
    static void answerCall(const KavruMessenger* messenger, KavruResponse* response, const uint8_t* bytes, size_t size,
                           const Handler& handler);

    // Sends raw bytes and awaits the raw answer (empty when there is no handler).
    static QCoro::Task<QByteArray> sendBytes(const KavruMessenger* messenger, QString channel, QByteArray bytes);

private:
    static void onMessage(void* data, const uint8_t* bytes, size_t size, KavruResponse* response);
    void installHandler();

    QString name_;
    QByteArray nameUtf8_;
    const KavruMessenger* messenger_;
    Handler handler_;
    std::shared_ptr<const AsyncHandler> asyncHandler_;
};

}  // namespace kavru
