#pragma once

#include "base/async/serial_chain.h"
#include "base/async/lifetime.h"
#include "platform/keychain/keychain_store.h"

#include <QString>
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kavru {

// What the device key manager needs to know about the signed-in device.
class SignedInDevice {
public:
    virtual ~SignedInDevice() = default;
    virtual QCoro::Task<std::optional<QString>> getUserId() = 0;
    virtual QCoro::Task<std::optional<int64_t>> getDeviceId() = 0;
};

// Whose local data this device holds.
struct OwnerMarker {
    QString email;
    QString userId;
    bool operator==(const OwnerMarker&) const = default;
};

// The keychain items of the signed-in session: tokens, account ids, user
// name, the owner marker, the held app links and the last call-push token.
// Nothing but the session generation is cached: every getter reads the
// keychain.
//
// The session generation names the current session of this process. It
// rises when a session is admitted (saveTokens with a user id) and when the
// session's tokens are cleared. Every write goes through one serial queue,
// and the writes of the session's tokens re-check the generation they began
// under before each item, so tokens of a session that ended meanwhile are
// never stored — not even part of them.
class TokenStorage final : public SignedInDevice {
public:
    // `apiBaseUrl` gives the API base address in force now; it is recorded
    // beside the tokens whenever they are saved.
    TokenStorage(KeychainStore& store, std::function<QString()> apiBaseUrl);
    // Records AppConstants::resolveApiBaseUrl() beside the tokens.
    explicit TokenStorage(KeychainStore& store);

    QCoro::Task<std::optional<QString>> getAccessToken();
    QCoro::Task<std::optional<QString>> getRefreshToken();
    QCoro::Task<std::optional<QString>> getUserId() override;
    QCoro::Task<std::optional<QString>> getUsername();
    // The stored decimal device id; text that is not one reads as nothing.
    QCoro::Task<std::optional<int64_t>> getDeviceId() override;

    // With a user id this admits a new session: the generation rises before
    // anything is written.
    QCoro::Task<> saveTokens(QString accessToken, QString refreshToken, std::optional<QString> userId = std::nullopt,
                             std::optional<int64_t> deviceId = std::nullopt);
    // Stores refreshed tokens only while `generation` is still current, and
    // answers whether they were stored.
    QCoro::Task<bool> saveRefreshedTokens(QString accessToken, QString refreshToken, int64_t generation);
    // Ends the session: the generation rises, then the six session items
    // are deleted. Owner marker, held links and the call-push token stay.
    QCoro::Task<> clearTokens();

    // A blank or missing name deletes the stored one; otherwise it is stored
    // trimmed and in lower case.
    QCoro::Task<> saveProfile(std::optional<QString> username);

    QCoro::Task<> saveOwnerMarker(QString email, QString userId);
    QCoro::Task<std::optional<OwnerMarker>> getOwnerMarker();
    QCoro::Task<std::optional<QString>> getOwnerEmail();
    QCoro::Task<> clearOwnerMarker();

    // A present, non-empty value is held; nothing or "" deletes the item.
    QCoro::Task<> setPendingInviteToken(std::optional<QString> code);
    QCoro::Task<> setPendingAddLink(std::optional<QString> botName);
    QCoro::Task<std::optional<QString>> getPendingInviteToken();
    QCoro::Task<std::optional<QString>> getPendingAddLink();

    QCoro::Task<> clearVoipPushToken();

    // Marks that a deleted account's local data could not be erased yet; the
    // next session restore erases it first.
    QCoro::Task<> setErasePending(bool pending);
    QCoro::Task<bool> isErasePending();

    int64_t sessionGeneration() const { return generation_; }

    // Parses an owner marker item; nothing for anything but an object with
    // present, non-null "user_id" and "email".
    static std::optional<OwnerMarker> parseOwnerMarker(const QString& text);

private:
    QCoro::Task<std::optional<QString>> readItem(const char* key);
    using Op = std::function<QCoro::Task<bool>()>;
    // Runs one write operation on the serial queue.
    QCoro::Task<bool> enqueue(Op op);
    static QCoro::Task<bool> deleteSessionItems(KeychainStore& store);
    QCoro::Task<bool> writeUsername(QString name, int64_t expected);
    static QCoro::Task<bool> writeOrDelete(KeychainStore& store, QString item, std::optional<QString> value);
    // Writes the token items while the generation stays `expected`.
    QCoro::Task<bool> writeTokens(QString accessToken, QString refreshToken, std::optional<QString> userId,
                                  std::optional<int64_t> deviceId, int64_t expected);
    QCoro::Task<> setOrDelete(const char* key, std::optional<QString> value);

    KeychainStore& store_;
    std::function<QString()> apiBaseUrl_;
    int64_t generation_ = 0;
    SerialChain chain_;
    Lifetime lifetime_;
};

}  // namespace kavru
