// The open-source licences: the notices built into the program name what it
// links and carries, the reader keeps only whole lines of its own folder,
// and the page opens a notice in place and goes back to the list first.

#include "features/settings/licence_notices.h"
#include "features/settings/licences_screen.h"
#include "tests/fakes/account/account_fakes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace kavru::settings {
namespace {

// A failed ASSERT leaves only this helper, not the calling test, and it needs the void return
// type. The QFile closes as it goes out of scope, so the bytes are on disk before the reader looks
// for them.
void writeLicenceFixture(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

std::vector<QString> licenceNamesOf(const std::vector<LicenceNotice>& notices) {
    std::vector<QString> names;
    for (const LicenceNotice& notice : notices) names.push_back(notice.name);
    return names;
}

// Searches for single names instead of comparing the whole list, so further notices may be added
// freely, while a missing one is reported by its component.
TEST(LicenceNoticesTest, TheBuiltNoticesNameWhatTheProgramLinksAndCarries) {
    const std::vector<LicenceNotice> notices = readLicenceNotices(kBuiltLicenceNotices);
    const std::vector<QString> names = licenceNamesOf(notices);
    for (const char* component : {"Qt", "QCoro", "QtKeychain", "SQLite", "libsodium", "OpenSSL", "PQClean (ML-KEM-768)",
                                  "GStreamer", "mpv", "FFTW", "Archivo", "Commissioner", "Material Icons",
                                  "Noto Color Emoji", "Emojibase data", "Unicode CLDR annotations"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), QString::fromUtf8(component)), names.end()) << component;
    }
    for (const LicenceNotice& notice : notices)
        EXPECT_FALSE(notice.text.trimmed().isEmpty()) << qPrintable(notice.name);
}

TEST(LicenceNoticesTest, OnlyWholeLinesNamingAFileOfTheFolderAreRead) {
    // Both temporary folders lie side by side, so "../<its name>/secret.txt" leads to a file that
    // really exists. That line must fall because it leaves the folder, not because nothing is
    // found there.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    writeLicenceFixture(outside, QStringLiteral("secret.txt"), "not a notice");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeLicenceFixture(dir, QStringLiteral("a.txt"), "MIT licence");
    writeLicenceFixture(dir, QStringLiteral("b.txt"), "BSD licence");
    writeLicenceFixture(dir, QStringLiteral("empty.txt"), "  \n");
    // A usable line is a file name, a tab and a notice name. The lines between Alpha and Bravo
    // each break one condition: no tab, no file name, no notice name, no such file, a blank text,
    // a path out of the folder. b.txt is dropped at first for lack of a name and accepted later as
    // Bravo, on a last line that has no newline.
    const QByteArray index =
        "a.txt\tAlpha\n"
        "no tab here\n"
        "\tNo file\n"
        "b.txt\t\n"
        "missing.txt\tMissing\n"
        "empty.txt\tEmpty\n"
        "../" +
        QFileInfo(outside.path()).fileName().toUtf8() +
        "/secret.txt\tOutside\n"
        "b.txt\tBravo";
    writeLicenceFixture(dir, QStringLiteral("index"), index);
    const std::vector<LicenceNotice> expected{{QStringLiteral("Alpha"), QStringLiteral("MIT licence")},
                                              {QStringLiteral("Bravo"), QStringLiteral("BSD licence")}};
    EXPECT_EQ(readLicenceNotices(dir.path()), expected);

    // A folder without an index gives an empty list, not an error.
    QTemporaryDir bare;
    EXPECT_TRUE(readLicenceNotices(bare.path()).empty());
}

TEST(LicencesFacadeTest, ANoticeOpensInPlaceAndBackReturnsToTheListFirst) {
    account::test::FakeNavigator navigator;
    LicencesFacade facade(
        {{QStringLiteral("Alpha"), QStringLiteral("a")}, {QStringLiteral("Bravo"), QStringLiteral("b")}}, navigator);
    EXPECT_EQ(facade.names(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Bravo")}));
    // The indices just outside a list of two, whose valid ones are 0 and 1. Opening them does
    // nothing.
    for (int outside : {-1, 2}) {
        facade.open(outside);
        EXPECT_FALSE(facade.noticeOpen()) << outside;
    }
    facade.open(1);
    ASSERT_TRUE(facade.noticeOpen());
    EXPECT_EQ(facade.openName(), QStringLiteral("Bravo"));
    EXPECT_EQ(facade.openText(), QStringLiteral("b"));
    // The first step back only closes the notice, so the navigator must not have moved yet. With
    // no notice open, the second one leaves the page.
    facade.back();
    EXPECT_FALSE(facade.noticeOpen());
    EXPECT_TRUE(navigator.steps.empty());
    facade.back();
    ASSERT_FALSE(navigator.steps.empty());
    EXPECT_EQ(navigator.last().kind, QStringLiteral("pop"));
}

}  // namespace
}  // namespace kavru::settings
