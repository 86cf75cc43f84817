#include "core/settings/token_storage.h"

#include "base/async/guarded.h"
#include "core/constants/app_constants.h"
#include "core/settings/keychain_keys.h"

#include <nlohmann/json.hpp>

namespace kavru {
namespace keys = keychain_keys;

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// The text form of a marker member: strings as they are, numbers in
// decimal; absent, null or anything else gives nothing.
std::optional<QString> memberText(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer() || it->is_number_unsigned() || it->is_number_float() || it->is_boolean()) {
        return QString::fromStdString(it->dump());
    }
    return std::nullopt;
}

}  // namespace

TokenStorage::TokenStorage(KeychainStore& store, std::function<QString()> apiBaseUrl)
    : store_(store), apiBaseUrl_(std::move(apiBaseUrl)) {}

TokenStorage::TokenStorage(KeychainStore& store)
    : TokenStorage(store, [] { return AppConstants::resolveApiBaseUrl(); }) {}

QCoro::Task<std::optional<QString>> TokenStorage::readItem(const char* name) {
    const QString item = key(name);
    co_return co_await store_.read(item);
}

QCoro::Task<std::optional<QString>> TokenStorage::getAccessToken() {
    return readItem(keys::accessToken);
}
QCoro::Task<std::optional<QString>> TokenStorage::getRefreshToken() {
    return readItem(keys::refreshToken);
}
QCoro::Task<std::optional<QString>> TokenStorage::getUserId() {
    return readItem(keys::userId);
}
QCoro::Task<std::optional<QString>> TokenStorage::getUsername() {
    return readItem(keys::username);
}
QCoro::Task<std::optional<QString>> TokenStorage::getPendingInviteToken() {
    return readItem(keys::pendingInviteToken);
}
QCoro::Task<std::optional<QString>> TokenStorage::getPendingAddLink() {
    return readItem(keys::pendingAddLink);
}

QCoro::Task<std::optional<int64_t>> TokenStorage::getDeviceId() {
    const QString item = key(keys::deviceId);
    const std::optional<QString> text = co_await store_.read(item);
    if (!text) co_return std::nullopt;
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok, 10);
    if (!ok) co_return std::nullopt;
    co_return static_cast<int64_t>(value);
}

QCoro::Task<bool> TokenStorage::enqueue(Op op) {
    return chain_.enqueue<bool>(std::move(op));
}

// Note for every co_await in this area: the awaited call gets named values
// only — never a capturing lambda, a braced temporary or a conditional
// expression built inside the co_await expression. GCC 12 destroys such
// temporaries twice; they are bound to locals first.

QCoro::Task<bool> TokenStorage::deleteSessionItems(KeychainStore& store) {
    for (const char* name :
         {keys::accessToken, keys::refreshToken, keys::apiBaseUrl, keys::userId, keys::deviceId, keys::username}) {
        const QString item = key(name);
        co_await store.remove(item);
    }
    co_return true;
}

QCoro::Task<bool> TokenStorage::writeUsername(QString name, int64_t expected) {
    const LifetimeGuard guard = lifetime_.guard();
    const QString item = key(keys::username);
    if (name.isEmpty()) {
        co_await store_.remove(item);
        co_return true;
    }
    // The name of a session that ended meanwhile is not stored.
    if (generation_ != expected) co_return false;
    const QString lowered = name.toLower();
    co_await store_.write(item, lowered);
    co_return true;
}

QCoro::Task<bool> TokenStorage::writeOrDelete(KeychainStore& store, QString item, std::optional<QString> value) {
    if (value)
        co_await store.write(item, *value);
    else
        co_await store.remove(item);
    co_return true;
}

QCoro::Task<bool> TokenStorage::writeTokens(QString accessToken, QString refreshToken, std::optional<QString> userId,
                                            std::optional<int64_t> deviceId, int64_t expected) {
    const LifetimeGuard guard = lifetime_.guard();
    // Before every item: has the session these tokens belong to ended?
    auto current = [&] { return generation_ == expected; };
    QString baseUrl;
    if (apiBaseUrl_) baseUrl = apiBaseUrl_();
    std::vector<std::pair<QString, QString>> items{
        {key(keys::accessToken), accessToken},
        {key(keys::refreshToken), refreshToken},
        {key(keys::apiBaseUrl), baseUrl},
    };
    if (userId) items.emplace_back(key(keys::userId), *userId);
    if (deviceId) items.emplace_back(key(keys::deviceId), QString::number(*deviceId));
    for (const auto& [item, value] : items) {
        if (!current()) co_return false;
        co_await guarded(guard, store_.write(item, value));
    }
    co_return current();
}

QCoro::Task<> TokenStorage::saveTokens(QString accessToken, QString refreshToken, std::optional<QString> userId,
                                       std::optional<int64_t> deviceId) {
    if (userId) ++generation_;
    const int64_t expected = generation_;
    const Op op = [this, accessToken, refreshToken, userId, deviceId, expected] {
        return writeTokens(accessToken, refreshToken, userId, deviceId, expected);
    };
    co_await enqueue(op);
}

QCoro::Task<bool> TokenStorage::saveRefreshedTokens(QString accessToken, QString refreshToken, int64_t generation) {
    if (generation != generation_) co_return false;
    const Op op = [this, accessToken, refreshToken, generation] {
        return writeTokens(accessToken, refreshToken, std::nullopt, std::nullopt, generation);
    };
    co_return co_await enqueue(op);
}

QCoro::Task<> TokenStorage::clearTokens() {
    ++generation_;
    const Op op = [this] { return deleteSessionItems(store_); };
    co_await enqueue(op);
}

QCoro::Task<> TokenStorage::saveProfile(std::optional<QString> username) {
    const QString trimmed = username ? username->trimmed() : QString();
    const int64_t expected = generation_;
    const Op op = [this, trimmed, expected] { return writeUsername(trimmed, expected); };
    co_await enqueue(op);
}

QCoro::Task<> TokenStorage::saveOwnerMarker(QString email, QString userId) {
    nlohmann::ordered_json marker = nlohmann::ordered_json::object();
    marker["user_id"] = userId.toStdString();
    marker["email"] = email.toStdString();
    const std::optional<QString> text = QString::fromStdString(marker.dump());
    co_await setOrDelete(keys::ownerMarker, text);
}

std::optional<OwnerMarker> TokenStorage::parseOwnerMarker(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    const nlohmann::json doc = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto userId = memberText(doc, "user_id");
    const auto email = memberText(doc, "email");
    if (!userId || !email) return std::nullopt;
    return OwnerMarker{*email, *userId};
}

QCoro::Task<std::optional<OwnerMarker>> TokenStorage::getOwnerMarker() {
    const QString item = key(keys::ownerMarker);
    const std::optional<QString> text = co_await store_.read(item);
    if (!text) co_return std::nullopt;
    co_return parseOwnerMarker(*text);
}

QCoro::Task<std::optional<QString>> TokenStorage::getOwnerEmail() {
    const std::optional<OwnerMarker> marker = co_await getOwnerMarker();
    if (!marker) co_return std::nullopt;
    co_return marker->email;
}

QCoro::Task<> TokenStorage::clearOwnerMarker() {
    co_await setOrDelete(keys::ownerMarker, std::nullopt);
}

QCoro::Task<> TokenStorage::setPendingInviteToken(std::optional<QString> code) {
    if (code && code->isEmpty()) code.reset();
    co_await setOrDelete(keys::pendingInviteToken, code);
}

QCoro::Task<> TokenStorage::setPendingAddLink(std::optional<QString> botName) {
    if (botName && botName->isEmpty()) botName.reset();
    co_await setOrDelete(keys::pendingAddLink, botName);
}

QCoro::Task<> TokenStorage::setErasePending(bool pending) {
    co_await setOrDelete(keys::erasePending, pending ? std::optional<QString>(QStringLiteral("true")) : std::nullopt);
}

QCoro::Task<bool> TokenStorage::isErasePending() {
    const std::optional<QString> text = co_await readItem(keys::erasePending);
    co_return text&&* text == QLatin1String("true");
}

QCoro::Task<> TokenStorage::clearVoipPushToken() {
    co_await setOrDelete(keys::voipPushTokenLast, std::nullopt);
}

QCoro::Task<> TokenStorage::setOrDelete(const char* name, std::optional<QString> value) {
    const Op op = [this, name, value] { return writeOrDelete(store_, key(name), value); };
    co_await enqueue(op);
}

}  // namespace kavru
