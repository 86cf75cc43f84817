#pragma once

#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace kavru {

// What the network layer needs of the session's keychain items: the tokens,
// the ids and the session generation that separates one session from the
// next. The session's TokenStorage provides it.
class SessionTokens {
public:
    virtual ~SessionTokens() = default;
    virtual QCoro::Task<std::optional<QString>> getAccessToken() = 0;
    virtual QCoro::Task<std::optional<QString>> getRefreshToken() = 0;
    virtual QCoro::Task<std::optional<QString>> getUserId() = 0;
    // Raises the generation, then deletes the session items.
    virtual QCoro::Task<> clearTokens() = 0;
    // Writes the tokens only while `generation` is still the current one.
    virtual QCoro::Task<bool> saveRefreshedTokens(QString accessToken, QString refreshToken, int64_t generation) = 0;
    virtual int64_t sessionGeneration() const = 0;
    // What the shared refresh is keyed by: adapters over one storage answer
    // the same key, so every client over that storage shares one refresh.
    virtual const void* storageKey() const { return this; }
};

}  // namespace kavru
