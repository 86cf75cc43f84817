#include "platform/keychain/file_keychain_store.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/loop_test.h"

#include <sys/stat.h>

namespace kavru {
namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_ino;
}

class FileKeychainStoreTest : public test::LoopTest {
protected:
    QTemporaryDir tmp;
    QString folder() const { return tmp.filePath(QStringLiteral("keys/inner")); }
    QString file() const { return folder() + QStringLiteral("/keychain.json"); }
};

TEST_F(FileKeychainStoreTest, RoundTripsItemsThroughTasks) {
    FileKeychainStore store(file());
    EXPECT_EQ(runTask(store.read(QStringLiteral("a"))), std::nullopt);
    runTask(store.write(QStringLiteral("a"), QStringLiteral("one")));
    runTask(store.write(QStringLiteral("b"), QStringLiteral("")));
    runTask(store.write(QStringLiteral("a"), QStringLiteral("two \"quoted\" ü")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("a"))), QStringLiteral("two \"quoted\" ü"));
    EXPECT_EQ(runTask(store.read(QStringLiteral("b"))), QString());

    // A second store on the same file sees the same items.
    FileKeychainStore again(file());
    EXPECT_EQ(again.readNow(QStringLiteral("a")), QStringLiteral("two \"quoted\" ü"));

    runTask(store.remove(QStringLiteral("a")));
    runTask(store.remove(QStringLiteral("never-there")));
    EXPECT_EQ(again.readNow(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(again.readNow(QStringLiteral("b")), QString());
}

TEST_F(FileKeychainStoreTest, FileIsOwnerOnlyInsideOwnerOnlyFolder) {
    FileKeychainStore store(file());
    store.writeNow(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
}

TEST_F(FileKeychainStoreTest, LooseExistingPermissionsAreTightenedOnWrite) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"old":"x"})");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
    FileKeychainStore store(file());
    store.writeNow(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(store.readNow(QStringLiteral("old")), QStringLiteral("x"));
}

TEST_F(FileKeychainStoreTest, WriteReplacesTheFileAtomically) {
    FileKeychainStore store(file());
    store.writeNow(QStringLiteral("k"), QStringLiteral("v1"));
    const ino_t before = inodeOf(file());
    store.writeNow(QStringLiteral("k"), QStringLiteral("v2"));
    // A new file took the old one's place (rename), the old one was never
    // rewritten in place, and no temporary file is left behind.
    EXPECT_NE(inodeOf(file()), before);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keychain.json")});
    EXPECT_EQ(store.readNow(QStringLiteral("k")), QStringLiteral("v2"));
}

TEST_F(FileKeychainStoreTest, CorruptFileFailsClearlyAndIsNeverOverwritten) {
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        {"not json", "{nope"},
        {"array", R"(["a"])"},
        {"non-string item", R"({"a":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(folder()));
        {
            QFile f(file());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
        }
        FileKeychainStore store(file());
        try {
            store.readNow(QStringLiteral("a"));
            ADD_FAILURE() << "read of a corrupt file succeeded";
        } catch (const KeychainError& e) {
            EXPECT_EQ(e.kind(), KeychainErrorKind::corrupt);
            EXPECT_NE(std::string(e.what()).find("keychain.json"), std::string::npos) << e.what();
        }
        EXPECT_THROW(store.writeNow(QStringLiteral("a"), QStringLiteral("b")), KeychainError);
        EXPECT_THROW(store.removeNow(QStringLiteral("a")), KeychainError);
        EXPECT_THROW(runTask(store.read(QStringLiteral("a"))), KeychainError);
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.content);
    }
}

TEST_F(FileKeychainStoreTest, ErrorsNameTheKeyButNeverTheValue) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("garbage");
    }
    FileKeychainStore store(file());
    try {
        store.writeNow(QStringLiteral("auth_access_token"), QStringLiteral("secret-token-value"));
        ADD_FAILURE();
    } catch (const KeychainError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("auth_access_token"), std::string::npos);
        EXPECT_EQ(what.find("secret-token-value"), std::string::npos);
    }
}

}  // namespace
}  // namespace kavru
