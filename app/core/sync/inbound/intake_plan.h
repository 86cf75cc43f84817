#pragma once

// The outcome of taking in one inbound message: what was done, whether the
// message is acknowledged, whether the user is told, and which parked
// messages opened on the way are acknowledged too. An intake never throws.

#include "core/model/device_address.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>

namespace kavru::sync {

class UnknownConversationException : public std::runtime_error {
public:
    explicit UnknownConversationException(const QString& conversationId);
    const QString& conversationId() const noexcept { return conversationId_; }

private:
    QString conversationId_;
};

class SenderNotInScopeException : public std::runtime_error {
public:
    SenderNotInScopeException(const QString& conversationId, const QString& senderId);
    const QString& conversationId() const noexcept { return conversationId_; }
    const QString& senderId() const noexcept { return senderId_; }

private:
    QString conversationId_;
    QString senderId_;
};

class SealedConversationMismatchException : public std::runtime_error {
public:
    SealedConversationMismatchException(const QString& frameConversationId, const QString& payloadConversationId);

private:
    static std::string textOf(const QString& frame, const QString& payload);
};

struct InboundMessage {
    QString messageId;
    QString conversationId;
    QString senderUserId;
    DeviceId senderDeviceId = 1;
    QByteArray ciphertext;
    int64_t wireType = 0;
    QDateTime serverTime;
    std::optional<QByteArray> keyHandOut;
};

struct InboundIntakeContext {
    bool onScreen = false;
    std::optional<QString> ownUserId;
    bool skipPickupBoxCheck = false;
};

struct InboundMessageStored {
    QString conversationId;
    QString senderUserId;
    QDateTime serverTime;
    bool deleted = false;
};

enum class InboundPlanKind { stored, changed, skipped, parked, refused, failed };

struct InboundPlan {
    InboundPlanKind kind = InboundPlanKind::failed;
    QString messageId;
    bool acknowledge = false;
    bool notify = false;
    QStringList furtherAcks;
    std::optional<InboundMessageStored> stored;
    std::exception_ptr error;

    static InboundPlan storedPlan(QString id, bool notify, QStringList further, InboundMessageStored facts);
    static InboundPlan changedPlan(QString id, bool notify, QStringList further);
    static InboundPlan skippedPlan(QString id);
    static InboundPlan parkedPlan(QString id);
    // A failure inside the intake: a refused key pin (or a hand-out refused
    // for its pin) is "refused", everything else "failed".
    static InboundPlan fromError(QString id, std::exception_ptr error);
};

// Whether the router takes the message in once more after this plan: only a
// conversation or sender not yet known locally, at most six intakes.
inline constexpr int kIntakeAttempts = 6;
inline constexpr int64_t kIntakeRetryWaitMs = 200;
bool intakeWorthRetrying(const InboundPlan& plan, int attemptsMade);

// Whether a stored or changed message is counted unread and notified.
// A held delete that removed the message at once counts nothing.
constexpr bool countsAsUnread(bool onScreen, bool own, bool leftDeleted) {
    return !onScreen && !own && !leftDeleted;
}

// ---------------------------------------------------------- secret channels

enum class SecretIntakeOutcome { stored, changed, skipped, parked, failed };

struct SecretStoredMessage {
    QString channelId;
    QString rowId;
    QString senderUserId;
    QString text;
    bool mentionsMe = false;
    bool own = false;
    bool deleted = false;
};

struct SecretInboundPlan {
    SecretIntakeOutcome outcome = SecretIntakeOutcome::failed;
    bool acknowledge = false;
    std::optional<SecretStoredMessage> stored;
    std::exception_ptr error;
};

// The reason written in the log line of a failed secret intake.
QString secretFailureReason(std::exception_ptr error);

}  // namespace kavru::sync
