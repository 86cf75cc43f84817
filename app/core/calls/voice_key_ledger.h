#pragma once

// The per-channel bookkeeping of voice seeds: the own seed and version, the
// newest seed known for every remote device in the room, which people have
// been given the own seed, and the rotation after departures. It performs no
// input or output: every step answers a plan saying what to install and to
// whom the own seed goes. Everybody's seed moves one ratchet step when a
// person or a new bot arrives, so a newcomer cannot derive earlier keys; a
// fresh seed after departures keeps those who left out of later ones.

#include "base/async/lifetime.h"
#include "base/bytes/bytes.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kavru::calls {

// The user of a room identity ("<user id>:<device id>"): the text before the
// first ":", or the whole text when there is none.
QString voiceIdentityUser(const QString& identity);

// The newest seed known for one remote device.
struct VoiceRemoteKey {
    QString identity;
    SecureBytes seed;
    int64_t keyVersion = 0;

    VoiceRemoteKey clone() const { return VoiceRemoteKey{identity, seed.clone(), keyVersion}; }
    bool operator==(const VoiceRemoteKey&) const = default;
};

// What one ledger step asks for.
struct VoiceKeyPlan {
    // The own key version after the step.
    int64_t keyVersion = 0;
    // The own seed changed in this step: install it.
    bool ownChanged = false;
    // Send the own seed to every device of these users.
    QStringList sendToUsers;
    // Send the own seed to exactly these devices (identities).
    QStringList sendToDevices;
    // Remote keys that changed in this step: install them.
    std::vector<VoiceRemoteKey> reinstall;

    bool isEmpty() const {
        return !ownChanged && sendToUsers.isEmpty() && sendToDevices.isEmpty() && reinstall.empty();
    }
};

class VoiceKeyLedger {
public:
    // One step of the seed ratchet: the same seed always gives the same next
    // seed. Failures propagate to the step that ratchets.
    using SeedRatchet = std::function<QCoro::Task<SecureBytes>(SecureBytes)>;

    explicit VoiceKeyLedger(SeedRatchet ratchet);
    VoiceKeyLedger(const VoiceKeyLedger&) = delete;
    VoiceKeyLedger& operator=(const VoiceKeyLedger&) = delete;

    // `occupants` is the room's occupant user ids other than the own user,
    // bots included, in the occupant store's order; `botIds` the bots among
    // them.

    // Starts over with `seed` at version 0.
    void useOwnSeed(SecureBytes seed);
    // The first hand-out once the room is up: every person not yet keyed.
    VoiceKeyPlan joined(const QStringList& occupants, const QStringList& botIds);
    // A change of the channel's occupants. An arrival of a person or of a
    // new bot ratchets the own seed and every held remote seed; a departure
    // of a keyed person only marks `departed`.
    QCoro::Task<VoiceKeyPlan> rosterChanged(QStringList occupants, QStringList botIds);
    // A fresh own seed after departures, sent only to the people whose
    // device keys are held here.
    VoiceKeyPlan rotate(SecureBytes seed, const QStringList& occupants, const QStringList& botIds);
    void rotationSettled() { rotating_ = false; }
    // A received seed: the key to install, or none when it is not newer than
    // the stored one (an equal version replaces only a key ratcheted here).
    std::optional<VoiceRemoteKey> remoteKey(const QString& identity, int64_t keyVersion, const SecureBytes& seed);
    // After a received key was installed: a keyed person's device that
    // missed the last rotation gets the own seed.
    VoiceKeyPlan keyLanded(const QString& identity);
    // The own user came back on the occupant list: every keyed user gets the
    // current seed again.
    VoiceKeyPlan phantomDeparture() const;

    const std::optional<SecureBytes>& ownSeed() const { return ownSeed_; }
    int64_t ownVersion() const { return ownVersion_; }
    // In insertion order.
    std::vector<VoiceRemoteKey> remoteKeys() const;
    // The stored key of one identity.
    const VoiceRemoteKey* remoteKeyOf(const QString& identity) const;
    bool departed() const { return departed_; }

private:
    struct Entry {
        VoiceRemoteKey key;
        // Tells a replaced entry from the one a ratchet step started from.
        uint64_t stamp = 0;
    };

    Entry* entryOf(const QString& identity);
    const Entry* entryOf(const QString& identity) const;
    void forgetKeysOutside(const QStringList& everyone);
    void replaceOwnSeed(SecureBytes seed);

    SeedRatchet ratchet_;
    std::optional<SecureBytes> ownSeed_;
    // Raised whenever the own seed is replaced.
    uint64_t ownStamp_ = 0;
    int64_t ownVersion_ = 0;
    std::vector<Entry> remoteKeys_;
    uint64_t nextStamp_ = 0;
    QStringList ratchetedHere_;
    QStringList keyedUsers_;
    QStringList bots_;
    std::optional<QStringList> rotationRecipients_;
    bool rotating_ = false;
    bool departed_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::calls
