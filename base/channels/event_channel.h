#pragma once

#include "base/channels/channel_error.h"
#include "base/channels/messenger.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace kavru {

// Where a stream handler puts its events. Copyable; usable from any thread
// (the events reach the listener on the main thread, in order).
class EventSink {
public:
    EventSink(const KavruMessenger* messenger, QByteArray channel)
        : messenger_(messenger), channel_(std::move(channel)) {}

    // Throws CodecError for a value the codec cannot carry.
    void success(const QVariant& event) const;
    void error(const ChannelError& error) const;
    void endOfStream() const;

private:
    void send(const QByteArray& bytes) const;

    const KavruMessenger* messenger_;
    QByteArray channel_;
};

// Stops listening when destroyed or cancelled. Move-only.
class EventSubscription {
public:
    struct Listener;

    EventSubscription() = default;
    explicit EventSubscription(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}
    EventSubscription(EventSubscription&&) noexcept = default;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    ~EventSubscription() { cancel(); }

    void cancel();
    bool active() const;

private:
    std::shared_ptr<Listener> listener_;
};

// A stream of events on a named channel, from the side that produces them
// (the host) to the side that listens (the application).
//
// Protocol: the listener sends the method call "listen" (with its
// arguments) and later "cancel"; the producer answers both, then sends each
// event as a success answer, an error event as an error answer, and the end
// of the stream as an empty message.
//
// Producer:
//     EventChannel sources("kavru/sources", messenger);
//     sources.setStreamHandler({
//         .onListen = [](const QVariant& args, EventSink sink) { ... sink.success(v); },
//         .onCancel = [](const QVariant& args) { ... },
//     });
//
// Listener:
//     EventSubscription sub = sources.listen({}, [](const QVariant& event) { ... },
//                                            [](const ChannelError& e) { ... });
//
// One listener per channel and end: a new listen cancels the previous one.
// A listen that the producer refuses (an error answer, or no stream handler
// there: NO_STREAM_HANDLER) is reported through onError. Set handlers and
// listen on the main thread; the channel object stays where it is.
class EventChannel {
public:
    struct StreamHandler {
        // May throw ChannelError to refuse the listen.
        std::function<void(const QVariant& arguments, EventSink sink)> onListen;
        std::function<void(const QVariant& arguments)> onCancel;
    };

    using EventFn = std::function<void(const QVariant&)>;
    using ErrorFn = std::function<void(const ChannelError&)>;
    using DoneFn = std::function<void()>;

    EventChannel(QString name, const KavruMessenger* messenger);
    ~EventChannel();
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    const QString& name() const { return name_; }

    // An empty handler (both functions empty) removes it.
    void setStreamHandler(StreamHandler handler);

    EventSubscription listen(QVariant arguments, EventFn onEvent, ErrorFn onError = {}, DoneFn onDone = {});

private:
    static void onProducerMessage(void* data, const uint8_t* bytes, size_t size, KavruResponse* response);

    QString name_;
    QByteArray nameUtf8_;
    const KavruMessenger* messenger_;
    std::shared_ptr<StreamHandler> handler_;
    std::weak_ptr<EventSubscription::Listener> current_;
};

}  // namespace kavru
