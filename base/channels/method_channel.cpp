/*
 * Carries method calls over a messenger end in both directions. An outgoing call is encoded, sent
 * with a heap-allocated reference to a shared reply state, and its coroutine sleeps until the
 * reply callback fills that state and resumes it; the answer bytes then become a value or an
 * exception. An incoming message arrives at a static callback, is decoded, and goes to either the
 * plain or the coroutine handler, whose result or exception is turned into answer bytes. Each path
 * that receives a response handle spends it once, either when decoding fails or after the handler
 * ends.
 */
#include "base/channels/method_channel.h"

#include <coroutine>

namespace kavru {

namespace {

// Spends the response handle, so a code path may call this only once per message. An empty `bytes`
// goes out with size 0, which decodeAnswer at the other end reads as not implemented.
void respond(const KavruMessenger* messenger, KavruResponse* response, const QByteArray& bytes) {
    messenger->respond(messenger->context, response, reinterpret_cast<const uint8_t*>(bytes.constData()),
                       size_t(bytes.size()));
}

// The answer to one sent message, shared by the reply callback and the awaiter.
struct ReplyState {
    // Empty until the awaiter suspends, and emptied again before the resume.
    std::coroutine_handle<> waiter;
    bool answered = false;
    QByteArray bytes;
};

// `data` is the heap-allocated shared_ptr made in sendBytes, and this call takes ownership of it.
// The reference is moved to a local before the holder is deleted, so the state stays alive while
// the resumed coroutine drops its own reference.
void onReply(void* data, const uint8_t* bytes, size_t size) {
    auto* holder = static_cast<std::shared_ptr<ReplyState>*>(data);
    std::shared_ptr<ReplyState> state = std::move(*holder);
    delete holder;
    state->answered = true;
    // The bytes are copied because they belong to the messenger. For (NULL, 0) the array stays
    // empty, which decodeAnswer turns into NotImplemented.
    if (bytes && size > 0) {
        state->bytes = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    }
    // No waiter means the answer came before the coroutine suspended; `answered` then lets
    // await_ready skip the suspension. The handle is cleared first because resuming may run the
    // coroutine to its end, after which the handle must not be used again.
    if (auto waiter = std::exchange(state->waiter, {})) {
        waiter.resume();
    }
}

class ReplyAwaiter {
public:
    explicit ReplyAwaiter(std::shared_ptr<ReplyState> state) : state_(std::move(state)) {}
    bool await_ready() const noexcept { return state_->answered; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state_->waiter = waiter; }
    // Moves the bytes out, so one state serves a single await.
    QByteArray await_resume() { return std::move(state_->bytes); }

private:
    std::shared_ptr<ReplyState> state_;
};

QByteArray encodeFailure(const QString& code, const QString& message) {
    return MethodCodec::encodeError(ChannelError(code, message));
}

// Runs the handler's task and answers when it ends. Holds the handler so
// that a lambda coroutine's captures outlive the call.
QCoro::Task<> answerAsync(const KavruMessenger* messenger, KavruResponse* response,
                          std::shared_ptr<const MethodChannel::AsyncHandler> handler, MethodCall call) {
    // Each outcome only fills `answer`; the one respond call comes after the try block. A failure
    // while encoding the result therefore still leads to one answer, not two.
    QByteArray answer;
    try {
        // The dereferenced handler lives in this coroutine's frame through the shared_ptr
        // parameter, so replacing the channel's handler during the wait does not destroy the one
        // still running.
        const QVariant result = co_await (*handler)(std::move(call));
        answer = MethodCodec::encodeSuccess(result);
    } catch (const ChannelError& error) {
        answer = MethodCodec::encodeError(error);
    } catch (const ChannelNotImplemented&) {
        answer = MethodCodec::encodeNotImplemented();
    } catch (const std::exception& e) {
        // Also reached when encodeSuccess throws CodecError because the handler returned a type
        // the codec refuses.
        answer = encodeFailure(channel_code::HandlerFailed, QString::fromUtf8(e.what()));
    } catch (...) {
        answer = encodeFailure(channel_code::HandlerFailed, QStringLiteral("unknown failure"));
    }
    respond(messenger, response, answer);
}

// An empty result means the message has already been answered with MalformedCall, so the caller
// must return without touching `response` again. Zero bytes take this path too: the reader fails
// at byte 0 because there is no method name.
std::optional<MethodCall> readCall(const KavruMessenger* messenger, KavruResponse* response, const uint8_t* bytes,
                                   size_t size) {
    try {
        return MethodCodec::decodeCall(
            QByteArrayView(reinterpret_cast<const char*>(bytes), qsizetype(bytes ? size : 0)));
    } catch (const CodecError& e) {
        respond(messenger, response, encodeFailure(channel_code::MalformedCall, QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

}  // namespace

MethodChannel::MethodChannel(QString name, const KavruMessenger* messenger)
    : name_(std::move(name)), nameUtf8_(name_.toUtf8()), messenger_(messenger) {}

MethodChannel::~MethodChannel() {
    // Without a handler there is nothing to remove: the setters already took it off the messenger
    // when they were given an empty one.
    if (handler_ || asyncHandler_) {
        messenger_->set_handler(messenger_->context, nameUtf8_.constData(), nullptr, this);
    }
}

// Parameters are taken by value because a coroutine keeps its parameters in its frame, while
// references could dangle once the caller moves on.
QCoro::Task<QByteArray> MethodChannel::sendBytes(const KavruMessenger* messenger, QString channel, QByteArray bytes) {
    auto state = std::make_shared<ReplyState>();
    const QByteArray name = channel.toUtf8();
    // Two references to the state exist from here: one in this frame, one on the heap for onReply,
    // which deletes it. Sending comes before awaiting, so the state must cope with an answer at
    // either moment.
    messenger->send(messenger->context, name.constData(), reinterpret_cast<const uint8_t*>(bytes.constData()),
                    size_t(bytes.size()), onReply, new std::shared_ptr<ReplyState>(state));
    co_return co_await ReplyAwaiter(state);
}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) {
    // Copies first: the channel object may be gone when the answer arrives.
    const KavruMessenger* messenger = messenger_;
    const QString channel = name_;
    // Stays outside the try block below, so arguments that cannot be encoded surface as CodecError
    // when the task is awaited, while unreadable answers become ChannelError.
    const QByteArray call = MethodCodec::encodeCall({method, arguments});
    const QByteArray bytes = co_await sendBytes(messenger, channel, call);
    MethodAnswer answer;
    try {
        answer = MethodCodec::decodeAnswer(bytes);
    } catch (const CodecError& e) {
        throw ChannelError(channel_code::MalformedAnswer, QString::fromUtf8(e.what()));
    }
    switch (answer.kind) {
    case MethodAnswer::Kind::Success:
        co_return answer.value;
    case MethodAnswer::Kind::Error:
        throw *answer.error;
    case MethodAnswer::Kind::NotImplemented:
        break;
    }
    throw ChannelNotImplemented(channel, method);
}

void MethodChannel::invokeMethodWithoutReply(const QString& method, const QVariant& arguments) {
    const QByteArray call = MethodCodec::encodeCall({method, arguments});
    messenger_->send(messenger_->context, nameUtf8_.constData(), reinterpret_cast<const uint8_t*>(call.constData()),
                     size_t(call.size()), nullptr, nullptr);
}

// The two handler kinds exclude each other. The other one is cleared first because onMessage looks
// at asyncHandler_ before handler_, and a leftover would win.
void MethodChannel::setMethodCallHandler(Handler handler) {
    asyncHandler_.reset();
    handler_ = std::move(handler);
    installHandler();
}

void MethodChannel::setAsyncMethodCallHandler(AsyncHandler handler) {
    handler_ = nullptr;
    // An empty function becomes a null pointer, since installHandler and onMessage test the
    // pointer and not the function inside it.
    asyncHandler_ = handler ? std::make_shared<const AsyncHandler>(std::move(handler)) : nullptr;
    installHandler();
}

void MethodChannel::installHandler() {
    if (handler_ || asyncHandler_) {
        messenger_->set_handler(messenger_->context, nameUtf8_.constData(), &MethodChannel::onMessage, this);
    } else {
        messenger_->set_handler(messenger_->context, nameUtf8_.constData(), nullptr, this);
    }
}

// `data` is the `this` that installHandler registered, which is why the channel must not move
// while installed.
void MethodChannel::onMessage(void* data, const uint8_t* bytes, size_t size, KavruResponse* response) {
    auto* self = static_cast<MethodChannel*>(data);
    // answerAsync copies this shared_ptr into its frame before the handler runs, so the call no
    // longer depends on `self`.
    if (self->asyncHandler_) {
        answerCall(self->messenger_, response, bytes, size, self->asyncHandler_);
    } else {
        // A copy: the handler may replace itself while it runs.
        const Handler handler = self->handler_;
        answerCall(self->messenger_, response, bytes, size, handler);
    }
}

void MethodChannel::answerCall(const KavruMessenger* messenger, KavruResponse* response, const uint8_t* bytes,
                               size_t size, const std::shared_ptr<const AsyncHandler>& handler) {
    std::optional<MethodCall> call = readCall(messenger, response, bytes, size);
    if (!call) {
        return;
    }
    // The task runs eagerly and keeps itself alive until it has answered.
    auto task = answerAsync(messenger, response, handler, std::move(*call));
}

void MethodChannel::answerCall(const KavruMessenger* messenger, KavruResponse* response, const uint8_t* bytes,
                               size_t size, const Handler& handler) {
    std::optional<MethodCall> call = readCall(messenger, response, bytes, size);
    if (!call) {
        return;
    }
    QByteArray answer;
    try {
        // The throw leads an empty handler to the same clause as a handler that rejects the
        // method. Decoding came first, so malformed bytes get MalformedCall even then.
        if (!handler) {
            throw ChannelNotImplemented();
        }
        answer = MethodCodec::encodeSuccess(handler(*call));
    } catch (const ChannelError& error) {
        answer = MethodCodec::encodeError(error);
    } catch (const ChannelNotImplemented&) {
        answer = MethodCodec::encodeNotImplemented();
    } catch (const std::exception& e) {
        answer = encodeFailure(channel_code::HandlerFailed, QString::fromUtf8(e.what()));
    } catch (...) {
        answer = encodeFailure(channel_code::HandlerFailed, QStringLiteral("unknown failure"));
    }
    respond(messenger, response, answer);
}

}  // namespace kavru
