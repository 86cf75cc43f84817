#pragma once

// Inbound intake: takes in each message in a rerunnable transaction of its
// own, grouped with the intakes that arrive together (one commit for the
// group, a savepoint per message: a message that fails rolls back only
// itself, and every plan comes after the group's commit) — skips what is stored or already opened, checks the
// conversation and the sender, opens the ciphertext, stores the row as
// delivered, counts it unread, applies held changes, and opens the parked
// ciphertexts the message's key unlocks. After the commit it tells the
// opener which sender devices' pairwise ciphertexts it opened (the device
// sightings). Never throws: outcomes are plans.

#include "base/async/lifetime.h"
#include "base/bytes/bytes.h"
#include "base/time/clock.h"
#include "core/crypto/delivery.h"
#include "core/messages/change_notes.h"
#include "core/sync/inbound/intake_plan.h"
#include "core/messages/message_scope.h"

#include <QCoroTask>

#include <vector>

namespace kavru::storage {
class AppDatabase;
class Conn;
}  // namespace kavru::storage

namespace kavru::sync {

// A sender device whose pairwise ciphertext an intake opened: a direct
// message, or the key hand-out a sender-key message brought.
struct OpenedDevice {
    QString userId;
    DeviceId deviceId = 0;
    bool operator==(const OpenedDevice&) const = default;
};

// The devices one attempt of an intake's transaction opened. The processor
// hands each attempt an empty list (a rerun starts over) and reports the
// list of the attempt that committed, once, on the loop.
using OpenedDevices = std::vector<OpenedDevice>;

// The opening of ciphertexts, inside the intake's transaction. The
// sender-key opener answers a missing key (park it) or a message opened
// before (skip it) with its outcome, and throws every other refusal; both
// openers record what they opened as consumed, and add the sender device of
// every pairwise ciphertext they opened to `opened`.
class IntakeOpener {
public:
    virtual ~IntakeOpener() = default;
    // Runs on the loop before the transaction of either door (loads what
    // opening needs that cannot be read inside it, such as the own device's
    // keys). The secret-channel door passes its message with the row id as
    // the message id and the channel id as the conversation id.
    virtual QCoro::Task<void> prepare(const InboundMessage&) { co_return; }
    virtual Bytes openDirect(storage::Conn& c, const InboundMessage& message, OpenedDevices& opened) = 0;
    virtual crypto::SenderKeyOpened openSenderKey(storage::Conn& c, messages::MessageScopeKind kind,
                                                  const QString& scopeId, const QString& senderUserId,
                                                  DeviceId senderDeviceId, int64_t wireType,
                                                  const QByteArray& ciphertext, const QString& rowId,
                                                  const std::optional<QByteArray>& keyHandOut,
                                                  OpenedDevices& opened) = 0;
    // Runs on the loop after the intake's transaction committed, with the
    // devices it opened (never called with an empty list, never for a
    // rolled-back attempt). Must not throw: a sighting that cannot be
    // recorded never fails an intake.
    virtual QCoro::Task<void> sawDevices(OpenedDevices) { co_return; }
};

struct SecretInboundMessage {
    QString channelId;
    QString clientMessageId;
    QString senderUserId;
    DeviceId senderDeviceId = 1;
    QByteArray ciphertext;
    int64_t wireType = 12;
    QDateTime serverTime;
    std::optional<QByteArray> keyHandOut;
};

struct SecretIntakeContext {
    bool onScreen = false;
    std::optional<QString> ownUserId;
    std::optional<int64_t> ownDeviceId;
};

// The 16-byte key id at offset 38 of a sender-key ciphertext.
QByteArray senderKeyIdOf(const QByteArray& ciphertext);

// Where the router hands an inbound message: opened, stored or parked,
// with what the router does next.
class MessageIntake {
public:
    virtual ~MessageIntake() = default;
    virtual QCoro::Task<InboundPlan> intake(InboundMessage message, InboundIntakeContext context) = 0;
    virtual QCoro::Task<SecretInboundPlan> secretIntake(SecretInboundMessage message, SecretIntakeContext context) = 0;
};

class InboundMessageProcessor final : public MessageIntake {
public:
    InboundMessageProcessor(storage::AppDatabase& db, IntakeOpener& opener, messages::MediaFileRemover& media,
                            Clock& clock);

    QCoro::Task<InboundPlan> intake(InboundMessage message, InboundIntakeContext context) override;
    QCoro::Task<SecretInboundPlan> secretIntake(SecretInboundMessage message, SecretIntakeContext context) override;

private:
    struct Stored {
        bool changed = false;
        bool leftDeleted = false;
        std::optional<std::pair<QString, QString>> reaction;  // emoji, target message id
        QString body;
        std::optional<messages::StoredReply> reply;
    };
    Stored store(storage::Conn& c, const QString& scopeId, const QString& rowId, int64_t msgType, int64_t serverMs,
                 const Bytes& plaintext, const QString& sender, bool senderRequired,
                 const std::optional<int64_t>& ownDeviceId, const std::optional<QString>& ownUserId,
                 messages::DeletedFiles& deleted);
    void park(storage::Conn& c, int scopeKind, const QString& scopeId, const QString& rowId, const QString& sender,
              int64_t device, const QByteArray& ciphertext, int64_t serverMs);
    // Opens and stores the parked ciphertexts of one sender device and key.
    std::vector<std::pair<QString, Stored>> openParked(storage::Conn& c, messages::MessageScopeKind kind,
                                                       const QString& scopeId, const QString& sender, DeviceId device,
                                                       const QByteArray& keyId, bool senderRequired,
                                                       const std::optional<int64_t>& ownDeviceId,
                                                       const std::optional<QString>& ownUserId, OpenedDevices& seen,
                                                       messages::DeletedFiles& deleted);
    // Hands the devices a committed intake opened to the opener; a failure
    // is logged and goes no further.
    QCoro::Task<void> reportSightings(OpenedDevices opened);

    storage::AppDatabase& db_;
    IntakeOpener& opener_;
    Clock& clock_;
    messages::ChangeNotes changes_;
    Lifetime lifetime_;
};

}  // namespace kavru::sync
