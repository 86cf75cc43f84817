/*
 * Picks the keychain backend from the environment on each call: the private JSON file in
 * development mode, otherwise the Secret Service.
 */
#include "platform/keychain/keychain_factory.h"

#include "platform/keychain/file_keychain_store.h"
#include "platform/keychain/qt_keychain_store.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

#include "base/log/log.h"

namespace kavru {

// Only the exact value "1" counts; "true" or an unset variable keeps the Secret Service.
bool keychainDevModeRequested() {
    return qEnvironmentVariable("KAVRU_DEV_MODE") == QLatin1String("1");
}

QString devKeychainFilePath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The subfolder matters: the file store restricts its folder to 0700, which should not hit the
    // shared data folder.
    return QDir(base).filePath(QStringLiteral("dev-keychain/keychain.json"));
}

std::unique_ptr<KeychainStore> makeKeychainStore() {
    if (keychainDevModeRequested()) {
        const QString path = devKeychainFilePath();
        log::info("Keychain", QStringLiteral("Development mode: secrets are kept in the private file %1, "
                                             "not in the Secret Service.")
                                  .arg(path));
        return std::make_unique<FileKeychainStore>(path);
    }
    return std::make_unique<QtKeychainStore>();
}

}  // namespace kavru
