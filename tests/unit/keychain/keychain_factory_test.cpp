#include "base/log/log.h"
#include "platform/keychain/file_keychain_store.h"
#include "platform/keychain/keychain_factory.h"
#include "platform/keychain/qt_keychain_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru {
namespace {

class EnvGuard {
public:
    EnvGuard(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(KeychainFactory, DevelopmentModeUsesAPrivateFileAndSaysSo) {
    QTemporaryDir data;
    EnvGuard xdg("XDG_DATA_HOME", QFile::encodeName(data.path()));
    EnvGuard dev("KAVRU_DEV_MODE", "1");
    QStringList lines;
    const log::Sink previous = log::setSink([&](log::Level, const QString& line) { lines.append(line); });

    std::unique_ptr<KeychainStore> store = makeKeychainStore();
    log::setSink(previous);

    auto* file = dynamic_cast<FileKeychainStore*>(store.get());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->filePath().startsWith(data.path())) << file->filePath().toStdString();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Development mode"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(file->filePath()));
}

TEST(KeychainFactory, OnlyTheExactFlagTurnsDevelopmentModeOn) {
    struct Case {
        const char* value;
        bool dev;
    };
    const Case cases[] = {{"1", true}, {"0", false}, {"true", false}, {"", false}, {" 1", false}};
    QTemporaryDir data;
    EnvGuard xdg("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const log::Sink previous = log::setSink([](log::Level, const QString&) {});
    for (const Case& c : cases) {
        EnvGuard dev("KAVRU_DEV_MODE", c.value);
        EXPECT_EQ(keychainDevModeRequested(), c.dev) << c.value;
        std::unique_ptr<KeychainStore> store = makeKeychainStore();
        EXPECT_EQ(dynamic_cast<QtKeychainStore*>(store.get()) != nullptr, !c.dev) << c.value;
    }
    log::setSink(previous);
}

}  // namespace
}  // namespace kavru
