#pragma once

// The sending side of sender keys as the message sync engine sees it: which
// devices a message must reach (device lists cached for a minute), locking a
// payload and sealing the hand-out for exactly the devices that need it, and
// re-addressing a locked message to the devices the service names.

#include "core/crypto/chat_crypto.h"
#include "core/crypto/sender_key_crypto.h"
#include "core/model/device_address.h"
#include "core/network/key_models.h"
#include "core/model/sender_key_target.h"

#include <QCoroTask>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavru {
class DeviceApi;
}  // namespace kavru

namespace kavru::crypto {

inline constexpr int64_t kDeviceListCacheMs = 60000;

class NoActiveDevice : public std::runtime_error {
public:
    explicit NoActiveDevice(std::string userId)
        : std::runtime_error("NoActiveDevice(" + userId + ")"), userId_(std::move(userId)) {}
    const std::string& userId() const noexcept { return userId_; }

private:
    std::string userId_;
};

class SenderKeyManager {
public:
    SenderKeyManager(SignedInDevice& device, ChatCrypto& chat, SenderKeyCrypto& senderKeys, DeviceApi& devices,
                     Clock& clock);

    QCoro::Task<std::vector<DeviceAddress>> buildGroupSendTargets(std::vector<std::string> memberIds);
    QCoro::Task<std::vector<DeviceAddress>> buildDirectSendTargets(std::string peerId);
    QCoro::Task<bool> hasNoDevices(std::string userId);
    void invalidateDeviceCacheForUser(const std::string& userId);
    QCoro::Task<void> mustRenew(std::string scopeId);
    QCoro::Task<void> mustRenewForDevicesGone(std::string userId, std::vector<uint32_t> activeDevices);

    template <class T>
    using LockedThen = std::function<T(CryptoTables&, const Bytes& keyHandOut, const Bytes& message,
                                       const std::vector<SenderKeyTarget>& targets)>;

    template <class T>
    QCoro::Task<T> lockForSend(ScopeKind kind, std::string scopeId, Bytes payload,
                               std::vector<DeviceAddress> recipients, LockedThen<T> then);

    template <class T>
    QCoro::Task<T> reAddress(Bytes keptHandOut, std::vector<std::string> memberIds, Bytes message,
                             std::vector<std::pair<std::string, std::vector<uint32_t>>> namedDevices,
                             std::string scopeId, std::vector<SenderKeyTarget> currentTargets,
                             std::function<T(CryptoTables&, const std::vector<SenderKeyTarget>&)> then);

private:
    QCoro::Task<std::vector<DeviceEntry>> resolveDevices(const std::string& userId);
    QCoro::Task<std::pair<std::optional<std::string>, std::optional<uint32_t>>> ownIds();
    std::vector<SenderKeyTarget> reAddressTargets(
        const std::vector<SenderKeyTarget>& current,
        const std::vector<std::pair<std::string, std::vector<uint32_t>>>& named, const std::string& ownUser,
        uint32_t ownDevice, std::vector<SealTarget>& needHandOut) const;

    SignedInDevice& device_;
    ChatCrypto& chat_;
    SenderKeyCrypto& senderKeys_;
    DeviceApi& devices_;
    Clock& clock_;
    std::map<std::string, std::pair<std::vector<DeviceEntry>, int64_t>> cache_;
};

std::string base64Of(const Bytes& bytes);
QString base64TextOf(const Bytes& bytes);

template <class T>
QCoro::Task<T> SenderKeyManager::lockForSend(ScopeKind kind, std::string scopeId, Bytes payload,
                                             std::vector<DeviceAddress> recipients, LockedThen<T> then) {
    OwnIds own = co_await senderKeys_.ownIds();
    std::vector<SealTarget> seal;
    for (const auto& r : recipients) seal.push_back(SealTarget{r.deviceId, r.userId.toStdString()});
    co_return co_await chat_.sealing<T>([&](CryptoTables& t, const SealFn& sealFn) {
        SenderKeyLock lock = senderKeys_.lockForSendIn(t, own, kind, scopeId, payload, seal);
        std::vector<SealedFor> sealed = sealFn(lock.handOutTo, PayloadKind::keyHandOut, lock.keyHandOut);
        std::vector<SenderKeyTarget> targets;
        for (const auto& r : recipients) {
            SenderKeyTarget target{r.userId, r.deviceId, std::nullopt};
            const std::string user = r.userId.toStdString();
            for (const auto& s : sealed)
                if (s.userId == user && s.deviceId == r.deviceId) target.keyHandOut = base64TextOf(s.ciphertext);
            targets.push_back(std::move(target));
        }
        return then(t, lock.keyHandOut, lock.message, targets);
    });
}

template <class T>
QCoro::Task<T> SenderKeyManager::reAddress(Bytes keptHandOut, std::vector<std::string> memberIds, Bytes message,
                                           std::vector<std::pair<std::string, std::vector<uint32_t>>> namedDevices,
                                           std::string scopeId, std::vector<SenderKeyTarget> currentTargets,
                                           std::function<T(CryptoTables&, const std::vector<SenderKeyTarget>&)> then) {
    auto [ownUser, ownDevice] = co_await ownIds();
    const std::string me = ownUser.value_or("");
    for (const auto& [user, devices] : namedDevices) {
        if (user != me && std::find(memberIds.begin(), memberIds.end(), user) == memberIds.end()) {
            throw CryptoStateError("the relay named users who are not members here");
        }
    }
    for (const auto& [user, devices] : namedDevices) {
        invalidateDeviceCacheForUser(user);
        const std::vector<DeviceEntry> fresh = co_await resolveDevices(user);
        for (uint32_t d : devices) {
            if (user == me && ownDevice && d == *ownDevice) continue;
            const bool listed =
                std::any_of(fresh.begin(), fresh.end(), [&](const DeviceEntry& i) { return i.deviceId == d; });
            if (!listed) throw CryptoStateError("the relay named a device the device list lacks");
        }
    }
    std::vector<SealTarget> needHandOut;
    std::vector<SenderKeyTarget> targets =
        reAddressTargets(currentTargets, namedDevices, me, ownDevice.value_or(0), needHandOut);
    const Bytes keyId = senderKeyIdOf(message);
    co_return co_await chat_.sealing<T>([&](CryptoTables& t, const SealFn& sealFn) {
        std::vector<SenderKeyTarget> all = targets;
        std::vector<SealedFor> sealed = sealFn(needHandOut, PayloadKind::keyHandOut, keptHandOut);
        senderKeys_.addHandedToIn(t, scopeId, keyId, needHandOut);
        for (const auto& s : sealed) {
            all.push_back(SenderKeyTarget{QString::fromStdString(s.userId), s.deviceId, base64TextOf(s.ciphertext)});
        }
        return then(t, all);
    });
}

}  // namespace kavru::crypto
