#pragma once

#include "platform/keychain/keychain_store.h"

namespace kavru {

// Small secrets of other areas (the device keys and prekey counters of the
// end-to-end encryption), one keychain item per key.
class SecretsStore {
public:
    virtual ~SecretsStore() = default;
    // The stored text, or nothing when there is no item.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removes the item; a missing item is not an error.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// SecretsStore straight over the keychain store: nothing cached, nothing
// retried; failures reach the caller as the store's exceptions.
class KeychainSecrets final : public SecretsStore {
public:
    explicit KeychainSecrets(KeychainStore& store) : store_(store) {}

    QCoro::Task<std::optional<QString>> read(QString key) override { return store_.read(std::move(key)); }
    QCoro::Task<> write(QString key, QString value) override { return store_.write(std::move(key), std::move(value)); }
    QCoro::Task<> remove(QString key) override { return store_.remove(std::move(key)); }

private:
    KeychainStore& store_;
};

}  // namespace kavru
