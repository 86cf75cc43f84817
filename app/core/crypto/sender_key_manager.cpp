#include "core/crypto/sender_key_manager.h"

#include "core/network/account_api.h"

#include "base/bytes/encoding.h"

namespace kavru::crypto {

std::string base64Of(const Bytes& bytes) {
    return toBase64(bytes);
}

QString base64TextOf(const Bytes& bytes) {
    return QString::fromStdString(toBase64(bytes));
}

SenderKeyManager::SenderKeyManager(SignedInDevice& device, ChatCrypto& chat, SenderKeyCrypto& senderKeys,
                                   DeviceApi& devices, Clock& clock)
    : device_(device), chat_(chat), senderKeys_(senderKeys), devices_(devices), clock_(clock) {}

QCoro::Task<std::pair<std::optional<std::string>, std::optional<uint32_t>>> SenderKeyManager::ownIds() {
    auto reading = signedInIdsOf(device_);
    SignedInIds ids = co_await std::move(reading);
    co_return std::make_pair(std::move(ids.userId), ids.deviceId);
}

QCoro::Task<std::vector<DeviceEntry>> SenderKeyManager::resolveDevices(const std::string& userId) {
    auto it = cache_.find(userId);
    if (it != cache_.end() && clock_.nowMs() - it->second.second < kDeviceListCacheMs) {
        std::vector<DeviceEntry> cached = it->second.first;
        co_return cached;
    }
    auto listing = devices_.listDevices(QString::fromStdString(userId));
    std::vector<DeviceEntry> fresh = co_await std::move(listing);
    cache_[userId] = {fresh, clock_.nowMs()};
    co_return fresh;
}

void SenderKeyManager::invalidateDeviceCacheForUser(const std::string& userId) {
    cache_.erase(userId);
}

QCoro::Task<std::vector<DeviceAddress>> SenderKeyManager::buildGroupSendTargets(std::vector<std::string> memberIds) {
    auto [user, device] = co_await ownIds();
    if (!user || user->empty()) throw CryptoStateError("missing identity");
    std::vector<DeviceAddress> out;
    for (const std::string& member : memberIds) {
        const std::vector<DeviceEntry> devices = co_await resolveDevices(member);
        for (const DeviceEntry& d : devices) {
            if (member == *user && device && d.deviceId == *device) continue;
            out.push_back(DeviceAddress{QString::fromStdString(member), d.deviceId});
        }
    }
    co_return out;
}

QCoro::Task<std::vector<DeviceAddress>> SenderKeyManager::buildDirectSendTargets(std::string peerId) {
    std::vector<DeviceEntry> peerDevices = co_await resolveDevices(peerId);
    if (peerDevices.empty()) {
        invalidateDeviceCacheForUser(peerId);
        peerDevices = co_await resolveDevices(peerId);
        if (peerDevices.empty()) throw NoActiveDevice(peerId);
    }
    std::vector<DeviceAddress> out;
    const QString peer = QString::fromStdString(peerId);
    for (const DeviceEntry& d : peerDevices) out.push_back(DeviceAddress{peer, d.deviceId});
    auto [user, device] = co_await ownIds();
    if (user && !user->empty() && device) {
        const std::vector<DeviceEntry> own = co_await resolveDevices(*user);
        for (const DeviceEntry& d : own) {
            if (d.deviceId != *device) out.push_back(DeviceAddress{QString::fromStdString(*user), d.deviceId});
        }
    }
    co_return out;
}

QCoro::Task<bool> SenderKeyManager::hasNoDevices(std::string userId) {
    const std::vector<DeviceEntry> devices = co_await resolveDevices(userId);
    co_return devices.empty();
}

QCoro::Task<void> SenderKeyManager::mustRenew(std::string scopeId) {
    co_await senderKeys_.markMustRenew(std::move(scopeId));
}

QCoro::Task<void> SenderKeyManager::mustRenewForDevicesGone(std::string userId, std::vector<uint32_t> activeDevices) {
    co_await senderKeys_.markMustRenewForDevicesGone(std::move(userId), std::move(activeDevices));
}

std::vector<SenderKeyTarget> SenderKeyManager::reAddressTargets(
    const std::vector<SenderKeyTarget>& current,
    const std::vector<std::pair<std::string, std::vector<uint32_t>>>& named, const std::string& ownUser,
    uint32_t ownDevice, std::vector<SealTarget>& needHandOut) const {
    auto isNamed = [&](const std::string& user) {
        return std::any_of(named.begin(), named.end(), [&](const auto& n) { return n.first == user; });
    };
    std::vector<SenderKeyTarget> out;
    for (const auto& t : current)
        if (!isNamed(t.userId.toStdString())) out.push_back(t);
    for (const auto& [user, devices] : named) {
        const QString userText = QString::fromStdString(user);
        for (uint32_t d : devices) {
            if (user == ownUser && d == ownDevice) continue;
            auto it = std::find_if(current.begin(), current.end(),
                                   [&](const SenderKeyTarget& t) { return t.userId == userText && t.deviceId == d; });
            if (it != current.end()) {
                out.push_back(*it);
            } else {
                needHandOut.push_back(SealTarget{d, user});
            }
        }
    }
    return out;
}

}  // namespace kavru::crypto
