#include "platform/keychain/qt_keychain_store.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <exception>

namespace kavru {
namespace {

// Runs a keychain task on the event loop; a Secret Service that never
// answers fails the test instead of hanging it.
template <class T>
struct Outcome {
    bool finished = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <class T>
Outcome<T> runBounded(QCoro::Task<T> task) {
    Outcome<T> out;
    QEventLoop loop;
    auto body = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                out.value = co_await std::move(task);
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        out.finished = true;
        loop.quit();
    };
    auto running = body();
    if (!out.finished) {
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return out;
}

template <>
struct Outcome<void> {
    bool finished = false;
    std::optional<bool> value;
    std::exception_ptr error;
};

template <>
Outcome<void> runBounded(QCoro::Task<void> task) {
    Outcome<void> out;
    QEventLoop loop;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
            out.value = true;
        } catch (...) {
            out.error = std::current_exception();
        }
        out.finished = true;
        loop.quit();
    };
    auto running = body();
    if (!out.finished) {
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return out;
}

bool anyFileContains(const QString& root, const QByteArray& needle) {
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) return true;
    }
    return false;
}

TEST(QtKeychainStore, UsesTheApplicationServiceName) {
    EXPECT_EQ(QtKeychainStore().serviceName(), QStringLiteral("kavru"));
}

// With a Secret Service on the session bus the items round-trip; without
// one every call fails with a clear "unavailable" error and nothing is
// written in plain text anywhere (QtKeychain's settings-file fallback is off).
TEST(QtKeychainStore, WorksWithSecretServiceOrFailsClearlyWithoutPlaintext) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());

    QtKeychainStore store(QStringLiteral("kavru-test"));
    const QString key = QStringLiteral("probe_item");
    const QString value = QStringLiteral("probe-value-7f3a");

    auto written = runBounded(store.write(key, value));
    ASSERT_TRUE(written.finished) << "the Secret Service did not answer";
    if (written.error) {
        try {
            std::rethrow_exception(written.error);
        } catch (const KeychainError& e) {
            EXPECT_EQ(e.kind(), KeychainErrorKind::unavailable) << e.what();
            const std::string what = e.what();
            EXPECT_NE(what.find("Secret Service"), std::string::npos) << what;
            EXPECT_EQ(what.find(value.toStdString()), std::string::npos);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a KeychainError: " << e.what();
        }
        EXPECT_FALSE(anyFileContains(config.path(), value.toUtf8()));
        auto read = runBounded(store.read(key));
        ASSERT_TRUE(read.finished);
        EXPECT_TRUE(read.error != nullptr) << "a read without a Secret Service must fail, not answer nothing";
        return;
    }

    auto read = runBounded(store.read(key));
    ASSERT_TRUE(read.finished);
    ASSERT_FALSE(read.error);
    EXPECT_EQ(read.value, std::optional<QString>(value));
    auto removed = runBounded(store.remove(key));
    ASSERT_TRUE(removed.finished);
    EXPECT_FALSE(removed.error);
    auto again = runBounded(store.read(key));
    ASSERT_TRUE(again.finished);
    ASSERT_FALSE(again.error);
    EXPECT_EQ(again.value, std::optional<std::optional<QString>>(std::nullopt));
    EXPECT_FALSE(anyFileContains(config.path(), value.toUtf8()));
}

}  // namespace
}  // namespace kavru
