/*
 * Joins two messengers in one process so that what one end sends reaches the handler registered on
 * the other. A send copies its bytes and queues a call on the main thread; that call looks up the
 * handler and gives it a KavruResponse, which respond takes back and turns into a second queued
 * call for the reply. The ends share one mutex and a handler table per side, which queued sends
 * reach through a weak pointer.
 */
#include "base/channels/linked_messengers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QDebug>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct KavruResponse {
    KavruReplyFn reply = nullptr;
    void* replyData = nullptr;
};

namespace kavru {

namespace {

struct Handler {
    KavruMessageHandlerFn fn = nullptr;
    void* data = nullptr;
};

}  // namespace

struct LinkedMessengers::Shared {
    std::mutex mutex;
    bool alive = true;
    std::map<std::string, Handler> handlers[2];
};

namespace {

// The context of one end: the shared state and which side it is.
struct End {
    // Weak, so an End or a queued send does not keep the handler tables alive after
    // LinkedMessengers is gone.
    std::weak_ptr<LinkedMessengers::Shared> shared;
    int side = 0;
};

// Runs `fn` on the main thread, after the caller returned.
template <typename Fn>
void postToMain(Fn&& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    // In this case fn is never run, so a sender waiting for a reply gets none.
    if (!app) {
        qWarning("Channels: no application object; a message was dropped");
        return;
    }
    QMetaObject::invokeMethod(app, std::forward<Fn>(fn), Qt::QueuedConnection);
}

// The handle is owned by the queued call, so an answer still queued when
// the application object goes away is released with it.
void deliverReply(KavruResponse* response, std::vector<uint8_t> bytes) {
    postToMain([owned = std::unique_ptr<KavruResponse>(response), bytes = std::move(bytes)] {
        if (owned->reply) {
            owned->reply(owned->replyData, bytes.empty() ? nullptr : bytes.data(), bytes.size());
        }
    });
}

void endSend(void* context, const char* channel, const uint8_t* bytes, size_t size, KavruReplyFn reply,
             void* replyData) {
    auto* end = static_cast<End*>(context);
    std::string name = channel ? channel : "";
    std::vector<uint8_t> copy;
    if (bytes && size > 0) {
        copy.assign(bytes, bytes + size);
    }
    // Side 0 delivers to handlers[1] and side 1 to handlers[0].
    const int target = 1 - end->side;
    postToMain([weak = end->shared, target, name = std::move(name), copy = std::move(copy), reply, replyData] {
        Handler handler;
        if (auto shared = weak.lock()) {
            std::lock_guard lock(shared->mutex);
            if (shared->alive) {
                auto it = shared->handlers[target].find(name);
                if (it != shared->handlers[target].end()) {
                    // Copied out so the lock is released before the handler runs; a handler that
                    // calls set_handler would otherwise deadlock on the mutex. The lookup happens
                    // at delivery, so a handler set after the send can still get the message.
                    handler = it->second;
                }
            }
        }
        if (!handler.fn) {
            // Nobody handles this channel at the other end: an empty answer.
            if (reply) {
                reply(replyData, nullptr, 0);
            }
            return;
        }
        // Released by `respond`.
        handler.fn(handler.data, copy.empty() ? nullptr : copy.data(), copy.size(),
                   new KavruResponse{reply, replyData});
    });
}

void endSetHandler(void* context, const char* channel, KavruMessageHandlerFn fn, void* data) {
    auto* end = static_cast<End*>(context);
    auto shared = end->shared.lock();
    if (!shared || !channel) {
        return;
    }
    std::lock_guard lock(shared->mutex);
    auto& table = shared->handlers[end->side];
    if (fn) {
        table[channel] = Handler{fn, data};
        return;
    }
    auto it = table.find(channel);
    // With data given, an entry is removed just when it carries the same data, so an old owner
    // cleaning up late cannot drop its successor; null data removes whichever entry is there.
    if (it != table.end() && (!data || it->second.data == data)) {
        table.erase(it);
    }
}

void endRespond(void*, KavruResponse* response, const uint8_t* bytes, size_t size) {
    if (!response) {
        return;
    }
    std::vector<uint8_t> copy;
    if (bytes && size > 0) {
        copy.assign(bytes, bytes + size);
    }
    deliverReply(response, std::move(copy));
}

}  // namespace

LinkedMessengers::LinkedMessengers() : shared_(std::make_shared<Shared>()) {
    for (int side = 0; side < 2; ++side) {
        ends_[side].abi_version = KAVRU_MESSENGER_ABI_VERSION;
        ends_[side].context = new End{shared_, side};
        ends_[side].send = endSend;
        ends_[side].set_handler = endSetHandler;
        ends_[side].respond = endRespond;
    }
}

LinkedMessengers::~LinkedMessengers() {
    {
        std::lock_guard lock(shared_->mutex);
        // Sends still queued find no handler and give a waiting sender an empty answer. The
        // contexts are freed below, so neither messenger may be used after this.
        shared_->alive = false;
        shared_->handlers[0].clear();
        shared_->handlers[1].clear();
    }
    for (auto& end : ends_) {
        delete static_cast<End*>(end.context);
    }
}

}  // namespace kavru
