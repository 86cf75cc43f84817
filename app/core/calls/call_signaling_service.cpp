/*
 * Turns call frames from the socket into events for listeners, and seals and sends the frames that
 * go out. An inbound control goes straight to its stream, while an invite or key passes the
 * sender, age and repeat checks, is opened through the crypto port and ends in publish, which
 * delivers it or queues it until listenCallSignals is called. The repeat list and the queue are
 * shared by all calls and bounded. Other frames can be handled while an opening is awaited, so
 * state checked before the await is checked again after it.
 */
#include "core/calls/call_signaling_service.h"

#include "base/async/guarded.h"
#include "base/bytes/encoding.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/crypto/errors.h"
#include "core/settings/token_storage.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace kavru::calls {
namespace {

constexpr std::string_view kLog = "CallSignaling";

// Indexed by the numeric value of CallControlType, so the order must match the enum: busy is 2 and
// gives "call_busy". A new control needs its entry at the same position in both.
constexpr std::array<const char*, 5> kControlWireTypes{"call_accept", "call_decline", "call_busy", "call_cancel",
                                                       "call_hangup"};

// A number member read as an integer (fractions cut toward zero); none when
// absent or not a number.
std::optional<int64_t> integerMember(const Json& payload, std::string_view field) {
    const Json* value = memberOf(payload, field);
    if (!value) {
        return std::nullopt;
    }
    // countOf reports a value it cannot turn into an integer by throwing; that becomes none here,
    // so a malformed frame is dropped and does not fail the task.
    try {
        return countOf(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

QString callControlWireType(CallControlType type) {
    return QString::fromLatin1(kControlWireTypes[static_cast<std::size_t>(type)]);
}

// The position found in the table is the enum value. None tells handleInbound that the frame is
// not a control and has to be treated as an invite or key.
std::optional<CallControlType> callControlTypeFromWire(const QString& frameType) {
    for (std::size_t i = 0; i < kControlWireTypes.size(); ++i) {
        if (frameType == QLatin1String(kControlWireTypes[i])) {
            return static_cast<CallControlType>(i);
        }
    }
    return std::nullopt;
}

CallSignalingService::CallSignalingService(Clock& clock, ServerTime& serverTime, SignedInDevice& signedIn,
                                           CallSeedCrypto& crypto, UnknownCallerNotice& notice, PeerDeviceList& devices,
                                           CallFrameSender& sender)
    : clock_(clock),
      serverTime_(serverTime),
      signedIn_(signedIn),
      crypto_(crypto),
      notice_(notice),
      devices_(devices),
      sender_(sender) {}

QCoro::Task<bool> CallSignalingService::sendInvite(QString callId, QString conversationId, QString peerUserId,
                                                   SecureBytes seed, bool video) {
    const std::vector<int64_t> deviceIds = co_await guarded(lifetime_.guard(), devices_.deviceIdsOf(peerUserId));
    if (deviceIds.empty()) {
        co_return false;
    }
    std::vector<CallSeedRecipient> recipients;
    recipients.reserve(deviceIds.size());
    for (const int64_t deviceId : deviceIds) {
        // Devices are sealed one after another, and the frame is sent after the loop. If sealing
        // fails for one device, the exception leaves before the send, so no device gets the
        // invite.
        recipients.push_back(co_await guarded(lifetime_.guard(), sealFor(peerUserId, deviceId, seed)));
    }
    sender_.sendCallSignal(callId, conversationId, recipients, QStringLiteral("call_invite"), video);
    co_return true;
}

QCoro::Task<void> CallSignalingService::sendOwnKey(QString callId, QString conversationId, int64_t peerDeviceId,
                                                   QString peerUserId, SecureBytes seed) {
    CallSeedRecipient recipient = co_await guarded(lifetime_.guard(), sealFor(peerUserId, peerDeviceId, seed));
    sender_.sendCallSignal(callId, conversationId, {std::move(recipient)}, QStringLiteral("call_key"), false);
}

void CallSignalingService::sendCallControl(const QString& callId, const QString& conversationId, const QString& toUser,
                                           CallControlType type) {
    sender_.sendCallControl(callId, conversationId, toUser, callControlWireType(type));
}

// The seed is taken by reference across a suspension, so the caller must keep it alive until this
// task ends; sendInvite and sendOwnKey hold it by value in their own coroutines.
QCoro::Task<CallSeedRecipient> CallSignalingService::sealFor(QString peerUserId, int64_t deviceId,
                                                             const SecureBytes& seed) {
    auto [ciphertext, msgType] = co_await crypto_.wrapForRecipient(deviceId, peerUserId, seed);
    co_return CallSeedRecipient{peerUserId, deviceId, QString::fromStdString(toBase64(ciphertext)), msgType};
}

QCoro::Task<void> CallSignalingService::handleInbound(Json payload, QString type) {
    const std::optional<QString> fromUser = lenient<QString>(payload, "from_user");
    const std::optional<QString> conversationId = lenient<QString>(payload, "conversation_id");
    if (!fromUser || !conversationId) {
        co_return;
    }
    const QString callId = lenient<QString>(payload, "call_id", QString());

    // Controls go to the call state holder as they are, the own user's too
    // (another of the user's devices answered); it matches them to its call.
    if (const std::optional<CallControlType> control = callControlTypeFromWire(type)) {
        controls_.add(CallControlEvent{*control, *conversationId, callId, *fromUser});
        co_return;
    }

    // From here on, any type other than "call_key" is handled as an invite.
    const bool isKey = type == QLatin1String("call_key");
    const std::optional<QString> ciphertext = lenient<QString>(payload, "ciphertext");
    const std::optional<int64_t> fromDevice = integerMember(payload, "from_device");
    const std::optional<int64_t> msgType = integerMember(payload, "msg_type");
    if (!ciphertext || !fromDevice || !msgType) {
        co_return;
    }
    // A device id or message type that does not fit is no address at all.
    if (*fromDevice < 0 || *fromDevice > std::numeric_limits<uint32_t>::max() || !std::in_range<int>(*msgType)) {
        co_return;
    }
    // When no user id is stored, the comparison is skipped and the frame goes on.
    const std::optional<QString> selfUserId = co_await guarded(lifetime_.guard(), signedIn_.getUserId());
    if (selfUserId && *selfUserId == *fromUser) {
        co_return;
    }

    // The sender stamps "sent_at" with the service's clock, so the age is
    // measured on the same clock: a device clock that runs off would drop
    // every invite or keep dead ones ringing.
    if (!isKey) {
        const std::optional<int64_t> sentAt = integerMember(payload, "sent_at");
        // With the server clock at 100000 the limit is 55000: an invite sent at 54999 is dropped,
        // one sent at 55000 passes. An invite without "sent_at" passes too.
        if (sentAt && *sentAt < serverTime_.estimatedServerNowMs() - kSignalWindowMs) {
            co_return;
        }
    }

    // The suffix keeps a call's key from counting as a repeat of its invite. Without a call id
    // there is nothing to compare, so such frames skip the repeat check and are not recorded.
    const QString repeatKey = callId.isEmpty() ? QString() : callId + (isKey ? ":key" : ":invite");
    forgetOldRepeats();
    if (!repeatKey.isEmpty() && isRepeat(repeatKey)) {
        co_return;
    }

    const QString frameName = isKey ? QStringLiteral("key") : QStringLiteral("invite");
    // A catch handler cannot contain co_await, so the failure is kept here and the notice is
    // awaited after the try block.
    std::exception_ptr failure;
    try {
        // Bad Base64 is thrown so that it takes the same path as a failed opening, and an invite
        // still leads to the notice.
        std::optional<Bytes> sealed = fromBase64(ciphertext->toStdString());
        if (!sealed) {
            throw std::invalid_argument("the ciphertext is not Base64");
        }
        SecureBytes seed = co_await guarded(
            lifetime_.guard(),
            crypto_.unwrapFromSender(std::move(*sealed), isKey ? CallSeedDoor::callKey : CallSeedDoor::callInvite,
                                     lenient<QString>(payload, "message_id"), static_cast<int>(*msgType), *fromDevice,
                                     *fromUser));
        CallSignalEvent event{isKey ? CallSignalEventType::key : CallSignalEventType::invite,
                              *fromUser,
                              *fromDevice,
                              *conversationId,
                              callId,
                              std::move(seed),
                              flag(payload, "video"),
                              integerMember(payload, "key_version").value_or(0)};
        // The key is recorded after the opening has succeeded, so a copy that failed to open does
        // not block a later one.
        if (!repeatKey.isEmpty()) {
            forgetOldRepeats();
            // Another copy was opened while this one was.
            if (isRepeat(repeatKey)) {
                co_return;
            }
            // When 64 keys are held, the oldest is forgotten even if its window has not run out.
            if (repeats_.size() >= kRepeatCapacity) {
                repeats_.pop_front();
            }
            repeats_.emplace_back(repeatKey, clock_.nowMs());
        }
        publish(std::move(event));
        co_return;
    } catch (const OwnerGone&) {
        // This must stand before the catch-all, which would otherwise take it for a failed opening
        // and go on to use notice_ and lifetime_.
        throw;
    } catch (const AlreadyOpened&) {
        log::debug(
            kLog,
            QStringLiteral("call %1 %2 was opened on this device before; dropped as a repeat").arg(frameName, callId));
        co_return;
    } catch (const crypto::KeyPinRefused&) {
        // A refused sender identity ends here, with neither the log line nor the missed-call
        // notice below.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    log::debug(kLog, QStringLiteral("WARNING call %1 %2 from %3 could not be decrypted: %4")
                         .arg(frameName, callId, *fromUser, log::errorText(failure)));
    if (isKey) {
        co_return;
    }
    try {
        co_await guarded(lifetime_.guard(), notice_.unknownCaller(callId, *conversationId));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        log::debug(kLog, QStringLiteral("the missed-call notice of call %1 failed: %2")
                             .arg(callId, log::errorText(std::current_exception())));
    }
}

void CallSignalingService::handleRelayError(const Json& payload) {
    // A missing code gives none, which does not equal the text, so that frame is ignored as well.
    if (lenient<QString>(payload, "code") != QStringLiteral("try_again")) {
        return;
    }
    const QString callId = lenient<QString>(payload, "call_id", QString());
    if (callId.isEmpty() || refusals_.isClosed()) {
        return;
    }
    refusals_.add(callId);
}

Subscription CallSignalingService::listenCallSignals(Stream<CallSignalEvent>::Listener listener) {
    // Subscribing has to come before the loop: the queued events are added to the stream, and
    // without a listener they would reach no one.
    Subscription subscription = callSignals_.listen(std::move(listener));
    while (!pending_.empty()) {
        callSignals_.add(std::move(pending_.front()));
        pending_.pop_front();
    }
    return subscription;
}

void CallSignalingService::forgetOldRepeats() {
    const int64_t now = clock_.nowMs();
    // An entry exactly 45000 ms old stays, one of 45001 ms goes. Callers run this before isRepeat,
    // which does not look at the age itself.
    std::erase_if(repeats_, [now](const auto& entry) { return now - entry.second > kSignalWindowMs; });
}

bool CallSignalingService::isRepeat(const QString& repeatKey) const {
    return std::any_of(repeats_.begin(), repeats_.end(),
                       [&repeatKey](const auto& entry) { return entry.first == repeatKey; });
}

void CallSignalingService::publish(CallSignalEvent event) {
    if (callSignals_.listenerCount() > 0) {
        callSignals_.add(std::move(event));
        return;
    }
    // A seventeenth waiting event pushes out the oldest, so the newest 16 are kept.
    if (pending_.size() >= kPendingCapacity) {
        pending_.pop_front();
    }
    pending_.push_back(std::move(event));
}

}  // namespace kavru::calls
