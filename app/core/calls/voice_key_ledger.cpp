/*
 * Keeps the seeds of one voice channel in step while people come and go. An arrival ratchets the
 * own seed and the held remote seeds, and the newcomers are sent the own one; a rotation replaces
 * the own seed outright. rosterChanged suspends while ratcheting, so other methods may run in
 * between, and the stamps let it notice a replaced seed instead of overwriting it.
 * rotationRecipients_ remembers which devices the last rotation reached, so that keyLanded can
 * serve the others as their keys arrive.
 */
#include "core/calls/voice_key_ledger.h"

#include "base/async/guarded.h"

#include <algorithm>
#include <utility>

namespace kavru::calls {

QString voiceIdentityUser(const QString& identity) {
    const qsizetype colon = identity.indexOf(QLatin1Char(':'));
    return colon < 0 ? identity : identity.left(colon);
}

VoiceKeyLedger::VoiceKeyLedger(SeedRatchet ratchet) : ratchet_(std::move(ratchet)) {}

void VoiceKeyLedger::useOwnSeed(SecureBytes seed) {
    replaceOwnSeed(std::move(seed));
    ownVersion_ = 0;
}

void VoiceKeyLedger::replaceOwnSeed(SecureBytes seed) {
    ownSeed_ = std::move(seed);
    // The version cannot do this job, since useOwnSeed sets it back to 0; the stamp only grows, so
    // a restarted seed never looks like the one a step began with.
    ++ownStamp_;
}

VoiceKeyPlan VoiceKeyLedger::joined(const QStringList& occupants, const QStringList& botIds) {
    // Bots are noted first so that the loop below leaves them out, and so that a later
    // rosterChanged does not take them for new arrivals.
    for (const QString& bot : botIds) {
        if (!bots_.contains(bot)) bots_.push_back(bot);
    }
    VoiceKeyPlan plan;
    for (const QString& user : occupants) {
        // The last test drops a user listed twice in this same call.
        if (bots_.contains(user) || keyedUsers_.contains(user) || plan.sendToUsers.contains(user)) continue;
        plan.sendToUsers.push_back(user);
    }
    // Counted as keyed once planned, so a second call with the same occupants sends to nobody.
    keyedUsers_.append(plan.sendToUsers);
    plan.keyVersion = ownVersion_;
    return plan;
}

QCoro::Task<VoiceKeyPlan> VoiceKeyLedger::rosterChanged(QStringList occupants, QStringList botIds) {
    QStringList people;
    for (const QString& user : occupants) {
        if (!botIds.contains(user)) people.push_back(user);
    }
    QStringList everyone = people;
    for (const QString& bot : botIds) {
        if (!everyone.contains(bot)) everyone.push_back(bot);
    }

    // Must run before the removal below, which takes the missing people out of the list being
    // searched.
    departed_ = std::any_of(keyedUsers_.begin(), keyedUsers_.end(),
                            [&](const QString& user) { return !people.contains(user); });
    keyedUsers_.removeIf([&](const QString& user) { return !people.contains(user); });
    forgetKeysOutside(everyone);

    // Someone who left and came back is a newcomer again, because the departure took them out of
    // keyedUsers_.
    QStringList newcomers;
    for (const QString& user : people) {
        if (!keyedUsers_.contains(user) && !newcomers.contains(user)) newcomers.push_back(user);
    }
    // Compared with the previous bots, so it has to come before bots_ is overwritten.
    const bool botArrived =
        std::any_of(botIds.begin(), botIds.end(), [&](const QString& bot) { return !bots_.contains(bot); });
    bots_ = botIds;

    VoiceKeyPlan plan;
    if (newcomers.isEmpty() && !botArrived) {
        plan.keyVersion = ownVersion_;
        co_return plan;
    }

    // Everybody's seed moves one step, so the newcomer cannot go back.
    const LifetimeGuard guard = lifetime_.guard();
    // The step's own copy: the ratchet's task must not outlive its function
    // when the ledger goes away during a step.
    const SeedRatchet ratchet = ratchet_;
    // The remote keys held now; keys that arrive during the step are newer.
    std::vector<std::pair<QString, uint64_t>> held;
    held.reserve(remoteKeys_.size());
    for (const Entry& entry : remoteKeys_) held.emplace_back(entry.key.identity, entry.stamp);
    plan.ownChanged = ownSeed_.has_value();
    while (ownSeed_) {
        // If rotate or useOwnSeed replaces the seed during the wait, the stamp no longer matches:
        // a step started at stamp 5 that finds 6 discards its result and ratchets the new seed.
        // Otherwise the seed and its version advance together, say from 3 to 4.
        const uint64_t startedFrom = ownStamp_;
        SecureBytes next = co_await guarded(guard, ratchet(ownSeed_->clone()));
        if (!ownSeed_) break;
        if (ownStamp_ == startedFrom) {
            replaceOwnSeed(std::move(next));
            ++ownVersion_;
            break;
        }
        // Another step replaced the seed meanwhile: ratchet that one.
    }

    for (const auto& [identity, stamp] : held) {
        const Entry* start = entryOf(identity);
        // A key that was dropped or replaced since the snapshot is left as it is.
        if (!start || start->stamp != stamp) continue;
        const int64_t version = start->key.keyVersion;
        SecureBytes next = co_await guarded(guard, ratchet(start->key.seed.clone()));
        // Looked up again because the wait may have let entries be added or erased, which can
        // leave the earlier pointer dangling.
        Entry* entry = entryOf(identity);
        if (!entry || entry->stamp != stamp) continue;
        entry->key = VoiceRemoteKey{identity, std::move(next), version + 1};
        entry->stamp = ++nextStamp_;
        // Marks the seed as computed here rather than received, which remoteKey needs to know when
        // the sender's own seed of the same version comes in.
        if (!ratchetedHere_.contains(identity)) ratchetedHere_.push_back(identity);
        plan.reinstall.push_back(entry->key.clone());
    }

    // While a rotation is unsettled, the devices it addressed are also sent the ratcheted seed.
    // Newcomers are skipped because sendToUsers already covers all their devices.
    if (rotating_ && rotationRecipients_) {
        for (const QString& identity : *rotationRecipients_) {
            const QString user = voiceIdentityUser(identity);
            if (keyedUsers_.contains(user) && !newcomers.contains(user)) plan.sendToDevices.push_back(identity);
        }
    }
    // Recorded only after the waits: if a ratchet throws, these people are still newcomers at the
    // next change. The test is repeated because another step may have keyed them meanwhile.
    for (const QString& user : newcomers) {
        if (!keyedUsers_.contains(user)) keyedUsers_.push_back(user);
    }
    plan.keyVersion = ownVersion_;
    plan.sendToUsers = std::move(newcomers);
    co_return plan;
}

VoiceKeyPlan VoiceKeyLedger::rotate(SecureBytes seed, const QStringList& occupants, const QStringList& botIds) {
    QStringList people;
    for (const QString& user : occupants) {
        if (!botIds.contains(user) && !people.contains(user)) people.push_back(user);
    }
    QStringList everyone = people;
    for (const QString& bot : botIds) {
        if (!everyone.contains(bot)) everyone.push_back(bot);
    }
    // Everyone present counts as keyed, even people with no device key held yet; keyLanded sends
    // them the seed once such a key arrives.
    keyedUsers_ = people;
    bots_ = botIds;
    forgetKeysOutside(everyone);
    departed_ = false;
    replaceOwnSeed(std::move(seed));
    ++ownVersion_;

    QStringList recipients;
    // Keys of those who left are already forgotten at this point, and the test leaves out the
    // bots' keys.
    for (const Entry& entry : remoteKeys_) {
        if (people.contains(voiceIdentityUser(entry.key.identity))) recipients.push_back(entry.key.identity);
    }
    rotationRecipients_ = recipients;
    rotating_ = true;

    VoiceKeyPlan plan;
    plan.keyVersion = ownVersion_;
    plan.ownChanged = true;
    plan.sendToDevices = std::move(recipients);
    return plan;
}

std::optional<VoiceRemoteKey> VoiceKeyLedger::remoteKey(const QString& identity, int64_t keyVersion,
                                                        const SecureBytes& seed) {
    Entry* entry = entryOf(identity);
    if (entry) {
        if (keyVersion < entry->key.keyVersion) return std::nullopt;
        // With version 2 ratcheted here to 3, a received 3 replaces it and clears the mark;
        // another 3 after that is refused.
        if (keyVersion == entry->key.keyVersion && !ratchetedHere_.contains(identity)) return std::nullopt;
    }
    ratchetedHere_.removeAll(identity);
    VoiceRemoteKey key{identity, seed.clone(), keyVersion};
    if (entry) {
        entry->key = key.clone();
        entry->stamp = ++nextStamp_;
    } else {
        remoteKeys_.push_back(Entry{key.clone(), ++nextStamp_});
    }
    return key;
}

VoiceKeyPlan VoiceKeyLedger::keyLanded(const QString& identity) {
    VoiceKeyPlan plan;
    plan.keyVersion = ownVersion_;
    // Before the first rotation there is no recipient list and nothing is sent. Adding the device
    // to the list keeps a second landed key from sending the same rotation again.
    if (rotationRecipients_ && keyedUsers_.contains(voiceIdentityUser(identity)) &&
        !rotationRecipients_->contains(identity)) {
        rotationRecipients_->push_back(identity);
        plan.sendToDevices.push_back(identity);
    }
    return plan;
}

VoiceKeyPlan VoiceKeyLedger::phantomDeparture() const {
    VoiceKeyPlan plan;
    plan.keyVersion = ownVersion_;
    plan.sendToUsers = keyedUsers_;
    return plan;
}

std::vector<VoiceRemoteKey> VoiceKeyLedger::remoteKeys() const {
    std::vector<VoiceRemoteKey> keys;
    keys.reserve(remoteKeys_.size());
    for (const Entry& entry : remoteKeys_) keys.push_back(entry.key.clone());
    return keys;
}

const VoiceRemoteKey* VoiceKeyLedger::remoteKeyOf(const QString& identity) const {
    const Entry* entry = entryOf(identity);
    return entry ? &entry->key : nullptr;
}

VoiceKeyLedger::Entry* VoiceKeyLedger::entryOf(const QString& identity) {
    for (Entry& entry : remoteKeys_) {
        if (entry.key.identity == identity) return &entry;
    }
    return nullptr;
}

const VoiceKeyLedger::Entry* VoiceKeyLedger::entryOf(const QString& identity) const {
    for (const Entry& entry : remoteKeys_) {
        if (entry.key.identity == identity) return &entry;
    }
    return nullptr;
}

void VoiceKeyLedger::forgetKeysOutside(const QStringList& everyone) {
    std::erase_if(remoteKeys_, [&](const Entry& entry) {
        const bool gone = !everyone.contains(voiceIdentityUser(entry.key.identity));
        // The mark goes with the key, so a device that returns does not start with a stale one.
        if (gone) ratchetedHere_.removeAll(entry.key.identity);
        return gone;
    });
}

}  // namespace kavru::calls
