#pragma once

// Forwards into a server text channel do not go through the outbox: the
// frame is written at once and the service's answer naming its client
// message id is awaited for up to 20 seconds.

#include "base/random/random_source.h"
#include "base/stream/stream.h"
#include "base/time/clock.h"
#include "core/network/socket_events.h"
#include "core/sync/outbound/send_result.h"

#include <QCoroTask>

#include <functional>

namespace kavru {
class WsManager;
}

namespace kavru::sync {

inline constexpr int64_t kChannelAnswerWaitMs = 20000;

// "channel_ack" naming the id: success; "error" naming it: unknown; a
// write that throws, or no answer within 20 s: unknown.
QCoro::Task<MessageSendResult> sendAndAwaitAnswer(Stream<AnswerEvent>& answers, Clock& clock, QString clientMessageId,
                                                  std::function<void()> write);

QCoro::Task<MessageSendResult> forwardTextIntoChannel(WsManager& ws, SocketEvents& events, Clock& clock,
                                                      RandomSource& random, QString channelId, QString text);
QCoro::Task<MessageSendResult> forwardChannelAttachment(WsManager& ws, SocketEvents& events, Clock& clock,
                                                        RandomSource& random, QString caption, QString destChannelId,
                                                        QString sourceChannelId, QString sourceStorageKey);

}  // namespace kavru::sync
