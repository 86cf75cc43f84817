// The storage page: which files the service can send again, and freeing
// them (the toast, the new read, a failure that keeps the file).

#include "features/settings/storage_rules.h"
#include "features/settings/storage_screen.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/settings/storage_fakes.h"
#include "tests/support/loop_test.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kavru::settings::test {
namespace {

// Checks how stored media files are split by whether the service can still send them, and how the
// storage page lists and frees them. The page reads the fake store when it is built and again on
// reload() or after a successful removal, so each test fills the store or sets its failure flags
// first and drains before looking. Sections are worked out against the fake clock at the time of
// asking, and results of freeing arrive as toast signals. The store, clock, theme and navigator
// belong to the fixture and outlive the page, which is local to a test.
class StoragePageTest : public kavru::test::LoopTest {
protected:
    ThemeController theme{clock};
    ListedMediaFiles store;
    account::test::FakeNavigator navigator;

    static QStringList storageKeysOf(const QVariantMap& section) {
        QStringList keys;
        // A section without a "files" entry gives an empty list here, not an error.
        for (const QVariant& file : section.value(QStringLiteral("files")).toList())
            keys << file.toMap().value(QStringLiteral("storageKey")).toString();
        return keys;
    }
};

TEST_F(StoragePageTest, AFileIsRefetchableOnlyBeforeItsExpiry) {
    const int64_t now = clock.nowMs();
    struct Case {
        const char* what;
        int64_t expiresMs;  // -1: none
        bool refetchable;
    };
    // The comparison is strict: at the expiry millisecond itself the file already counts as the
    // only copy, and so does a file with no expiry.
    const Case cases[] = {
        {"no expiry", -1, false},
        {"expired", now - 1, false},
        {"expiring now", now, false},
        {"expiring later", now + 1, true},
    };
    for (const Case& c : cases) {
        // One file per case, so the two sizes below must add up to 1: a file lands in exactly one
        // half.
        ListedMediaFiles one;
        one.add(QStringLiteral("k"), QStringLiteral("a.jpg"), 10, c.expiresMs);
        const MediaStorageSplit split = MediaStorageSplit::of(one.files, QDateTime::fromMSecsSinceEpoch(now));
        EXPECT_EQ(split.refetchable.size(), c.refetchable ? 1U : 0U) << c.what;
        EXPECT_EQ(split.onlyCopy.size(), c.refetchable ? 0U : 1U) << c.what;
    }
    store.add(QStringLiteral("a"), QStringLiteral("a"), 3000, now + 10);
    store.add(QStringLiteral("b"), QStringLiteral("b"), 2000, -1);
    store.add(QStringLiteral("c"), QStringLiteral("c"), 1000, now + 10);
    const MediaStorageSplit split = MediaStorageSplit::of(store.files, QDateTime::fromMSecsSinceEpoch(now));
    // a and c expire later, giving 3000 + 1000 = 4000, while b has no expiry and makes up the
    // other 2000 alone.
    EXPECT_EQ(split.refetchableBytes(), 4000);
    EXPECT_EQ(split.onlyCopyBytes(), 2000);
    EXPECT_EQ(split.refetchable.back().storageKey, QStringLiteral("c")) << "in the order given";
    EXPECT_FALSE(split.isEmpty());
    EXPECT_TRUE(MediaStorageSplit::of({}, QDateTime::fromMSecsSinceEpoch(now)).isEmpty());
}

TEST_F(StoragePageTest, SectionsShowOnlyWithFilesAndFollowTheClock) {
    store.add(QStringLiteral("a"), QStringLiteral("a.jpg"), 1536, clock.nowMs() + 1000);
    StorageBodyFacade page(store, clock, theme, navigator);
    // Completes the read that the constructor started; before this the page has no files to show.
    drain();
    QVariantList sections = page.sections();
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].toMap().value(QStringLiteral("key")), QStringLiteral("storage_section_refetchable"));
    EXPECT_EQ(sections[0].toMap().value(QStringLiteral("total")), QStringLiteral("1.5 KB"));
    // The service's copy expires while the page is open: the next look
    // lists the file as the only copy.
    clock.advance(1000);
    // No reload or drain in between: the clock now equals the expiry, and the split has to be made
    // anew from the files already read.
    sections = page.sections();
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].toMap().value(QStringLiteral("key")), QStringLiteral("storage_section_only_copy"));
    EXPECT_EQ(storageKeysOf(sections[0].toMap()), QStringList{QStringLiteral("a")});
}

TEST_F(StoragePageTest, RowsAreEachSectionsHeaderThenItsFilesAndFollowTheReads) {
    store.add(QStringLiteral("a"), QStringLiteral("a.jpg"), 2048, clock.nowMs() + 1000);
    store.add(QStringLiteral("b"), QStringLiteral("b.pdf"), 1024, -1);
    store.add(QStringLiteral("c"), QStringLiteral("c.png"), 512, -1);
    StorageBodyFacade page(store, clock, theme, navigator);
    drain();
    QAbstractItemModel* rows = page.rows();
    // Roles are looked up by name, as a view would bind them. An unknown name gives role 0, so a
    // renamed role shows up as wrong data in the checks below.
    const auto storageRowsRole = [rows](const char* name) { return rows->roleNames().key(name); };
    // One shape serves both kinds of row: a section header is checked by its key and total, a file
    // by its storage key and size.
    struct Row {
        const char* row;
        const char* kind;
        const char* keyOrStorageKey;
        const char* totalOrSize;
        bool last;
    };
    // The only-copy total is 1024 + 512 = 1536 bytes, shown as 1.5 KB. "last" is set on the final
    // file of each section and never on a header.
    const Row expected[] = {
        {"section", "refetchable", "storage_section_refetchable", "2 KB", false},
        {"file", "refetchable", "a", "2 KB", true},
        {"section", "onlyCopy", "storage_section_only_copy", "1.5 KB", false},
        {"file", "onlyCopy", "b", "1 KB", false},
        {"file", "onlyCopy", "c", "512 B", true},
    };
    // Fatal, because the loop indexes the expected table by the model's row count.
    ASSERT_EQ(rows->rowCount(), int(std::size(expected)));
    for (int i = 0; i < rows->rowCount(); ++i) {
        const Row& want = expected[i];
        const QModelIndex at = rows->index(i, 0);
        const bool section = QString::fromUtf8(want.row) == QStringLiteral("section");
        EXPECT_EQ(at.data(storageRowsRole("row")).toString(), QString::fromUtf8(want.row)) << i;
        EXPECT_EQ(at.data(storageRowsRole("kind")).toString(), QString::fromUtf8(want.kind)) << i;
        EXPECT_EQ(at.data(storageRowsRole(section ? "key" : "storageKey")).toString(),
                  QString::fromUtf8(want.keyOrStorageKey))
            << i;
        EXPECT_EQ(at.data(storageRowsRole(section ? "total" : "size")).toString(), QString::fromUtf8(want.totalOrSize))
            << i;
        EXPECT_EQ(at.data(storageRowsRole("last")).toBool(), want.last) << i;
    }
    // The flat model and the nested sections describe the same data, so their titles must not
    // drift apart.
    EXPECT_EQ(rows->index(0, 0).data(storageRowsRole("title")).toString(), page.sections()[0].toMap()["title"]);

    store.files.clear();
    page.reload();
    drain();
    // The same model pointer is read after the reload, so the page must refill its model and not
    // hand out another one.
    EXPECT_EQ(rows->rowCount(), 0) << "a new read replaces the rows";
}

TEST_F(StoragePageTest, FreeingTellsTheSizeAndReadsAgainAFailureKeepsTheFile) {
    store.add(QStringLiteral("a"), QStringLiteral("a.jpg"), 2048, -1);
    StorageBodyFacade page(store, clock, theme, navigator);
    drain();
    QSignalSpy toasts(&page, &StorageBodyFacade::toast);

    store.removeFails = true;
    page.free(QStringLiteral("a"), QStringLiteral("c1"));
    drain();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), QStringLiteral("Couldn't free up “a.jpg”."));
    // The second signal argument marks a failure: true here, false for the successful removal
    // further down.
    EXPECT_TRUE(toasts.at(0).at(1).toBool());
    // The single read is the one from construction. Since the file was not removed, the list on
    // screen is still right.
    EXPECT_EQ(store.reads, 1) << "a failure reads nothing again";
    EXPECT_FALSE(page.empty());

    store.removeFails = false;
    page.free(QStringLiteral("a"), QStringLiteral("c1"));
    // This drain has to finish both the removal and the read that follows it; the empty state
    // below depends on the second.
    drain();
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_EQ(toasts.at(1).at(0).toString(), QStringLiteral("Freed 2 KB."));
    EXPECT_FALSE(toasts.at(1).at(1).toBool());
    EXPECT_TRUE(page.empty()) << "the new read shows the empty state";
}

TEST_F(StoragePageTest, AFailedReadOffersAnotherTry) {
    // Set before the page is built, because construction already starts the read.
    store.readFails = true;
    StorageBodyFacade page(store, clock, theme, navigator);
    drain();
    EXPECT_TRUE(page.failed());
    // A failed read must not pass for an empty store, or the page would claim there is nothing to
    // free.
    EXPECT_FALSE(page.empty());
    store.readFails = false;
    page.reload();
    drain();
    // A successful read clears the failure, and only then may the page call itself empty.
    EXPECT_FALSE(page.failed());
    EXPECT_TRUE(page.empty());
}

TEST_F(StoragePageTest, TurkishTexts) {
    theme.setLanguage(QStringLiteral("tr"));
    store.add(QStringLiteral("a"), QStringLiteral("a.jpg"), 1024, -1);
    StorageBodyFacade page(store, clock, theme, navigator);
    drain();
    // The question names the file and warns that the copy on this device is the only one, so the
    // name passed in must appear in the text.
    EXPECT_EQ(
        page.onlyCopyQuestion(QStringLiteral("a.jpg")),
        QStringLiteral("“a.jpg” artık sunucuda yok, bu yüzden tek kopyası bu cihazda. Silme işlemi geri alınamaz."));
    QSignalSpy toasts(&page, &StorageBodyFacade::toast);
    page.free(QStringLiteral("a"), QStringLiteral("c1"));
    drain();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), QStringLiteral("1 KB yer açıldı."));
}

}  // namespace
}  // namespace kavru::settings::test
