#include "core/crypto/adapters/service_adapters.h"

#include "core/network/api_exception.h"
#include "core/network/http_client.h"

namespace kavru::crypto {
namespace {

kavru::Prekey wireOf(const Prekey& p) {
    kavru::Prekey w;
    w.id = p.id;
    w.publicKey = p.publicKey;
    w.signature = p.signature;
    return w;
}

std::optional<Prekey> ourOf(const std::optional<kavru::Prekey>& w) {
    if (!w) return std::nullopt;
    return Prekey{w->id, w->publicKey, w->signature};
}

std::vector<kavru::Prekey> wireOf(const std::vector<Prekey>& list) {
    std::vector<kavru::Prekey> out;
    out.reserve(list.size());
    for (const Prekey& p : list) out.push_back(wireOf(p));
    return out;
}

[[noreturn]] void throwKeyApiError(const ApiException& e) {
    throw KeyApiError(e.code() ? e.code()->toStdString() : std::string(), e.what());
}

// The HTTP layer fails a request with an HttpFailure carrying the service's
// refusal; other layers may throw the ApiException itself. Either becomes a
// KeyApiError with the refusal's code (none when no answer came).
[[noreturn]] void rethrowAsKeyApiError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        throwKeyApiError(e);
    } catch (const HttpFailure& f) {
        if (f.error()) throwKeyApiError(*f.error());
        if (const std::optional<ApiException> e = apiExceptionOf(error)) throwKeyApiError(*e);
        throw KeyApiError(std::string(), f.what());
    }
}

}  // namespace

QCoro::Task<std::optional<std::string>> KeychainSecretsPort::read(const std::string& key) {
    QString name = QString::fromStdString(key);
    std::optional<QString> value = co_await store_.read(name);
    std::optional<std::string> out;
    if (value) out = value->toStdString();
    co_return out;
}

QCoro::Task<void> KeychainSecretsPort::write(const std::string& key, const std::string& value) {
    QString name = QString::fromStdString(key);
    QString text = QString::fromStdString(value);
    co_await store_.write(name, text);
}

QCoro::Task<void> KeychainSecretsPort::remove(const std::string& key) {
    QString name = QString::fromStdString(key);
    co_await store_.remove(name);
}

QCoro::Task<std::optional<std::string>> SignedInDevicePort::userId() {
    std::optional<QString> id = co_await device_.getUserId();
    std::optional<std::string> out;
    if (id) out = id->toStdString();
    co_return out;
}

QCoro::Task<std::optional<uint32_t>> SignedInDevicePort::deviceId() {
    std::optional<int64_t> id = co_await device_.getDeviceId();
    std::optional<uint32_t> out;
    if (id && *id >= 0 && *id <= 0xFFFFFFFFll) out = static_cast<uint32_t>(*id);
    co_return out;
}

QCoro::Task<PrekeyCounts> KeyApiPort::prekeyCounts() {
    kavru::PrekeyCounts counts;
    try {
        counts = co_await api_.prekeyCounts();
    } catch (const ApiException&) {
        rethrowAsKeyApiError(std::current_exception());
    } catch (const HttpFailure&) {
        rethrowAsKeyApiError(std::current_exception());
    }
    PrekeyCounts out;
    out.classic = static_cast<int>(std::min<int64_t>(counts.classic, 1 << 30));
    out.postQuantum = static_cast<int>(std::min<int64_t>(counts.postQuantum, 1 << 30));
    co_return out;
}

QCoro::Task<void> KeyApiPort::uploadBundle(const std::optional<std::pair<Prekey, Prekey>>& weeklyPair,
                                           const std::vector<Prekey>& prekeys, const std::vector<Prekey>& pqPrekeys) {
    std::optional<kavru::WeeklyPrekeys> weekly;
    if (weeklyPair) weekly = kavru::WeeklyPrekeys{wireOf(weeklyPair->first), wireOf(weeklyPair->second)};
    std::vector<kavru::Prekey> classic = wireOf(prekeys);
    std::vector<kavru::Prekey> pq = wireOf(pqPrekeys);
    try {
        co_await api_.uploadBundle(std::move(classic), std::move(pq), std::move(weekly));
    } catch (const ApiException&) {
        rethrowAsKeyApiError(std::current_exception());
    } catch (const HttpFailure&) {
        rethrowAsKeyApiError(std::current_exception());
    }
}

QCoro::Task<KeyBundle> KeyApiPort::fetchBundle(const std::string& userId, uint32_t deviceId) {
    QString user = QString::fromStdString(userId);
    kavru::KeyBundle wire;
    try {
        wire = co_await api_.fetchBundle(user, deviceId);
    } catch (const ApiException&) {
        rethrowAsKeyApiError(std::current_exception());
    } catch (const HttpFailure&) {
        rethrowAsKeyApiError(std::current_exception());
    }
    KeyBundle out;
    out.identity = IdentityKey{wire.identity.signingKey, wire.identity.agreementKey, wire.identity.signature};
    out.weeklyPrekey = ourOf(wire.weeklyPrekey);
    out.pqWeeklyPrekey = ourOf(wire.pqWeeklyPrekey);
    out.oneTimePrekey = ourOf(wire.prekey);
    out.pqOneTimePrekey = ourOf(wire.pqPrekey);
    co_return out;
}

QCoro::Task<std::vector<DeviceInfo>> DeviceApiPort::listDevices(const std::string& userId) {
    QString user = QString::fromStdString(userId);
    std::vector<DeviceEntry> entries = co_await api_.listDevices(user);
    std::vector<DeviceInfo> out;
    out.reserve(entries.size());
    for (const DeviceEntry& e : entries) out.push_back(DeviceInfo{e.deviceId});
    co_return out;
}

QCoro::Task<std::pair<kavru::IdentityKey, kavru::WeeklyPrekeys>> newDeviceKeys(DeviceKeyManager& keys) {
    auto making = keys.makeIdentity();
    const IdentityKey identity = co_await making;
    auto reading = keys.weeklyPrekeysToPublish();
    const std::optional<WeeklyPair> weekly = co_await reading;
    if (!weekly) throw std::runtime_error("no weekly prekeys to publish");
    kavru::IdentityKey id{identity.signingKey, identity.agreementKey, identity.signature};
    kavru::WeeklyPrekeys w{wireOf(weekly->classic), wireOf(weekly->postQuantum)};
    co_return std::make_pair(id, w);
}

QCoro::Task<void> deviceKeysAccepted(DeviceKeyManager& keys, kavru::WeeklyPrekeys weekly) {
    WeeklyPair pair{*ourOf(weekly.classic), *ourOf(weekly.postQuantum)};
    auto accepting = keys.weeklyPrekeysAccepted(pair);
    co_await accepting;
}

}  // namespace kavru::crypto
