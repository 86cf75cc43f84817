/*
 * Runs either end of an event stream over a messenger. listen() registers a Listener for the
 * channel name and sends "listen"; on the other end onProducerMessage passes it to the stream
 * handler with an EventSink, whose sends arrive in Listener::onMessage. A separate reply,
 * onListenAnswer, tells whether the listen was accepted. The listener's active flag decides
 * whether messages still reach the callbacks; it drops on cancel, end of stream or a refused
 * listen. The messenger holds raw pointers to channels and listeners, so both unregister before
 * they die.
 */
#include "base/channels/event_channel.h"

#include "base/channels/method_channel.h"
#include "base/channels/method_codec.h"

namespace kavru {

namespace {

const QString kListen = QStringLiteral("listen");
const QString kCancel = QStringLiteral("cancel");

// The encoded call is a local buffer, so the messenger must be done with the bytes when send
// returns. Without a reply function, as for "cancel", the answer goes unseen.
void sendCall(const KavruMessenger* messenger, const QByteArray& channel, const QString& method,
              const QVariant& arguments, KavruReplyFn reply = nullptr, void* replyData = nullptr) {
    const QByteArray call = MethodCodec::encodeCall({method, arguments});
    messenger->send(messenger->context, channel.constData(), reinterpret_cast<const uint8_t*>(call.constData()),
                    size_t(call.size()), reply, replyData);
}

}  // namespace

void EventSink::send(const QByteArray& bytes) const {
    messenger_->send(messenger_->context, channel_.constData(), reinterpret_cast<const uint8_t*>(bytes.constData()),
                     size_t(bytes.size()), nullptr, nullptr);
}

void EventSink::success(const QVariant& event) const {
    send(MethodCodec::encodeSuccess(event));
}

void EventSink::error(const ChannelError& error) const {
    send(MethodCodec::encodeError(error));
}

void EventSink::endOfStream() const {
    send(QByteArray());
}

struct EventSubscription::Listener {
    const KavruMessenger* messenger = nullptr;
    QByteArray channel;
    QVariant arguments;
    EventChannel::EventFn onEvent;
    EventChannel::ErrorFn onError;
    EventChannel::DoneFn onDone;
    bool active = false;

    ~Listener() { cancel(); }

    // Stops deliveries; tells the producer unless the stream already ended.
    void cancel(bool tellProducer = true) {
        if (!active) {
            return;
        }
        // Cleared before anything is sent, so a second cancel(), such as the one in the
        // destructor, returns at once and does not repeat the "cancel" call.
        active = false;
        // Passing this as data limits the removal to the listener's own registration, so one made
        // later under the same name can stay.
        messenger->set_handler(messenger->context, channel.constData(), nullptr, this);
        if (tellProducer) {
            sendCall(messenger, channel, kCancel, arguments);
        }
    }

    // Lets the callbacks run without this listener being destroyed under them.
    void fail(const ChannelError& error) {
        if (onError) {
            const auto callback = onError;
            callback(error);
        }
    }

    static void onMessage(void* data, const uint8_t* bytes, size_t size, KavruResponse* response) {
        auto* self = static_cast<Listener*>(data);
        // Events need no answer, but the handle must be released.
        self->messenger->respond(self->messenger->context, response, nullptr, 0);
        if (!self->active) {
            return;
        }
        if (!bytes || size == 0) {
            // The producer ended the stream itself, so it gets no "cancel", and active() is
            // already false when onDone runs.
            self->cancel(false);
            if (self->onDone) {
                const auto callback = self->onDone;
                callback();
            }
            return;
        }
        // Neither an unreadable event nor an error event ends the stream: both go to onError and
        // the listener stays active for the next message.
        MethodAnswer answer;
        try {
            answer = MethodCodec::decodeAnswer(QByteArrayView(reinterpret_cast<const char*>(bytes), qsizetype(size)));
        } catch (const CodecError& e) {
            self->fail(ChannelError(channel_code::MalformedAnswer, QString::fromUtf8(e.what())));
            return;
        }
        if (answer.kind == MethodAnswer::Kind::Error) {
            self->fail(*answer.error);
        } else if (self->onEvent) {
            const auto callback = self->onEvent;
            callback(answer.value);
        }
    }

    // The holder is a heap weak_ptr made by listen() and freed here, so the reply must not run
    // twice. It is weak because the subscription may be gone before the answer comes. A success
    // answer changes nothing, since events come through onMessage.
    static void onListenAnswer(void* data, const uint8_t* bytes, size_t size) {
        auto* holder = static_cast<std::weak_ptr<Listener>*>(data);
        std::shared_ptr<Listener> self = holder->lock();
        delete holder;
        if (!self || !self->active) {
            return;
        }
        // An empty answer means that nobody handles the channel at the other end. Cancelling first
        // makes active() false by the time onError runs.
        if (!bytes || size == 0) {
            self->cancel(false);
            self->fail(ChannelError(
                channel_code::NoStreamHandler,
                QStringLiteral("no stream handler on the channel \"%1\"").arg(QString::fromUtf8(self->channel))));
            return;
        }
        try {
            const MethodAnswer answer =
                MethodCodec::decodeAnswer(QByteArrayView(reinterpret_cast<const char*>(bytes), qsizetype(size)));
            if (answer.kind == MethodAnswer::Kind::Error) {
                self->cancel(false);
                self->fail(*answer.error);
            }
        } catch (const CodecError& e) {
            self->cancel(false);
            self->fail(ChannelError(channel_code::MalformedAnswer, QString::fromUtf8(e.what())));
        }
    }
};

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        // Ends the stream held so far before taking over the other; the moved-from subscription is
        // left without a listener, so its destructor does nothing.
        cancel();
        listener_ = std::move(other.listener_);
    }
    return *this;
}

void EventSubscription::cancel() {
    if (listener_) {
        listener_->cancel();
        listener_.reset();
    }
}

bool EventSubscription::active() const {
    return listener_ && listener_->active;
}

EventChannel::EventChannel(QString name, const KavruMessenger* messenger)
    : name_(std::move(name)), nameUtf8_(name_.toUtf8()), messenger_(messenger) {}

EventChannel::~EventChannel() {
    if (handler_) {
        messenger_->set_handler(messenger_->context, nameUtf8_.constData(), nullptr, this);
    }
    // A subscription can outlive its channel; its listener is stopped here, and later cancels do
    // nothing.
    if (auto listener = current_.lock()) {
        listener->cancel();
    }
}

void EventChannel::setStreamHandler(StreamHandler handler) {
    if (!handler.onListen && !handler.onCancel) {
        handler_.reset();
        messenger_->set_handler(messenger_->context, nameUtf8_.constData(), nullptr, this);
        return;
    }
    handler_ = std::make_shared<StreamHandler>(std::move(handler));
    messenger_->set_handler(messenger_->context, nameUtf8_.constData(), &EventChannel::onProducerMessage, this);
}

void EventChannel::onProducerMessage(void* data, const uint8_t* bytes, size_t size, KavruResponse* response) {
    auto* self = static_cast<EventChannel*>(data);
    // Held for the call: the handler may replace itself while it runs.
    const std::shared_ptr<StreamHandler> handler = self->handler_;
    const KavruMessenger* messenger = self->messenger_;
    // With these copies the lambda never goes back to self, so it keeps working if the handler
    // destroys the channel during the call.
    const QByteArray channel = self->nameUtf8_;
    MethodChannel::Handler answer = [&](const MethodCall& call) -> QVariant {
        if (call.method == kListen) {
            if (handler->onListen) {
                handler->onListen(call.arguments, EventSink(messenger, channel));
            }
            return {};
        }
        if (call.method == kCancel) {
            if (handler->onCancel) {
                handler->onCancel(call.arguments);
            }
            return {};
        }
        throw ChannelNotImplemented();
    };
    MethodChannel::answerCall(messenger, response, bytes, size, answer);
}

EventSubscription EventChannel::listen(QVariant arguments, EventFn onEvent, ErrorFn onError, DoneFn onDone) {
    if (auto previous = current_.lock()) {
        previous->cancel();
    }
    auto listener = std::make_shared<EventSubscription::Listener>();
    listener->messenger = messenger_;
    listener->channel = nameUtf8_;
    listener->arguments = arguments;
    listener->onEvent = std::move(onEvent);
    listener->onError = std::move(onError);
    listener->onDone = std::move(onDone);
    listener->active = true;
    // Registered before "listen" is sent, so events the producer emits from inside onListen find a
    // handler.
    messenger_->set_handler(messenger_->context, nameUtf8_.constData(), &EventSubscription::Listener::onMessage,
                            listener.get());
    current_ = listener;
    sendCall(messenger_, nameUtf8_, kListen, arguments, &EventSubscription::Listener::onListenAnswer,
             new std::weak_ptr<EventSubscription::Listener>(listener));
    // The subscription is the lasting owner: current_ and the reply holder are weak, so ignoring
    // the result cancels the stream at once.
    return EventSubscription(listener);
}

}  // namespace kavru
