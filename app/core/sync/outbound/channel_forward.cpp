#include "core/sync/outbound/channel_forward.h"

#include "base/async/completer.h"
#include "base/random/uuid.h"
#include "core/network/ws_manager.h"

namespace kavru::sync {

QCoro::Task<MessageSendResult> sendAndAwaitAnswer(Stream<AnswerEvent>& answers, Clock& clock, QString clientMessageId,
                                                  std::function<void()> write) {
    Completer<MessageSendResult> done;
    Subscription listening = answers.listen([done, clientMessageId](const AnswerEvent& e) mutable {
        if (!e.hasPayload()) return;
        const auto id = e.payload.find("client_msg_id");
        if (id == e.payload.end() || !id->is_string() ||
            QString::fromStdString(id->get<std::string>()) != clientMessageId) {
            return;
        }
        if (e.kind == AnswerFrame::channelAck) {
            done.complete(MessageSendSuccess{});
        } else if (e.kind == AnswerFrame::refused) {
            done.complete(failure(MessageSendFailureReason::unknown));
        }
    });
    try {
        write();
    } catch (...) {
        done.complete(MessageSendFailure::from(MessageSendFailureReason::unknown, std::current_exception()));
    }
    TimerHandle timeout = clock.singleShot(
        kChannelAnswerWaitMs, [done]() mutable { done.complete(failure(MessageSendFailureReason::unknown)); });
    auto waiting = done.future();
    MessageSendResult result = co_await waiting;
    listening.cancel();
    timeout.cancel();
    co_return result;
}

QCoro::Task<MessageSendResult> forwardTextIntoChannel(WsManager& ws, SocketEvents& events, Clock& clock,
                                                      RandomSource& random, QString channelId, QString text) {
    const QString id = uuidV4(random);
    std::function<void()> write = [&ws, channelId, id, text] {
        ws.sendChannelMessage(channelId, id, text, std::nullopt, true);
    };
    auto task = sendAndAwaitAnswer(events.answers(), clock, id, std::move(write));
    MessageSendResult result = co_await task;
    co_return result;
}

QCoro::Task<MessageSendResult> forwardChannelAttachment(WsManager& ws, SocketEvents& events, Clock& clock,
                                                        RandomSource& random, QString caption, QString destChannelId,
                                                        QString sourceChannelId, QString sourceStorageKey) {
    const QString id = uuidV4(random);
    std::function<void()> write = [&ws, sourceChannelId, sourceStorageKey, destChannelId, id, caption] {
        ws.sendChannelForward(sourceChannelId, sourceStorageKey, destChannelId, id, caption);
    };
    auto task = sendAndAwaitAnswer(events.answers(), clock, id, std::move(write));
    MessageSendResult result = co_await task;
    co_return result;
}

}  // namespace kavru::sync
