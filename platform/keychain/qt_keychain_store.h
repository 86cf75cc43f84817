#pragma once

#include "platform/keychain/keychain_store.h"

namespace kavru {

// Keychain items in the desktop's Secret Service (GNOME Keyring, KWallet,
// KeePassXC ...) through QtKeychain, all under one service name. QtKeychain's
// plaintext fallback is never used: without a Secret Service every call fails
// with KeychainErrorKind::unavailable and a message saying so.
class QtKeychainStore final : public KeychainStore {
public:
    explicit QtKeychainStore(QString serviceName = QString::fromLatin1(kKeychainServiceName));

    const QString& serviceName() const { return service_; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString service_;
};

}  // namespace kavru
