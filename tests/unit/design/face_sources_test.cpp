/*
 * Checks that FaceSource and UserNameSource follow a face directory and an avatar cache as both
 * change. The tests set stamps, names and deletions in a settable directory and release picture
 * bytes from a fake cache, then drain the event loop so that pending updates arrive before the
 * next check. Values that depend only on a property just set are checked without draining. The
 * last test covers sources that receive their services after their other properties.
 */
#include "base/async/completer.h"
#include "base/stream/stream.h"
#include "shared/design/face_sources.h"
#include "tests/fakes/design/settable_faces.h"
#include "tests/support/loop_test.h"

#include <map>
#include <memory>

namespace kavru {
namespace {

// An avatar cache whose answers the test releases in any order.
class FakeAvatarCache : public media::AvatarReads {
public:
    std::map<QString, Completer<std::optional<QByteArray>>> pending;  // by stamp

    // Never has bytes at hand, so a picture can only arrive through bytesFor and the test decides
    // when.
    std::optional<QByteArray> peekBytes(FaceKind, const QString&, const std::optional<QString>&) const override {
        return std::nullopt;
    }
    QCoro::Task<std::optional<QByteArray>> bytesFor(FaceKind, QString, std::optional<QString> stamp) override {
        // Looking the stamp up creates its entry, so the size of pending counts distinct stamps.
        // The coroutine waits on a copy of the completer, and completing the entry in the map is
        // what releases it. A missing stamp is filed under the empty key.
        auto completer = pending[stamp.value_or(QString())];
        co_return co_await completer.future();
    }
};

class FaceSourcesTest : public test::LoopTest {};

TEST_F(FaceSourcesTest, OnlyTheLatestStampsBytesAreShown) {
    test::SettableFaces directory;
    FakeAvatarCache cache;
    FaceSource face;
    face.setServices(&directory, &cache);
    face.setOwnerId(QStringLiteral("u1"));
    directory.setStamp(QStringLiteral("u1"), QStringLiteral("s1"));
    directory.setStamp(QStringLiteral("u1"), QStringLiteral("s2"));
    drain();
    // Two reads under different keys must be open at this point, or the out-of-order answers below
    // would prove nothing.
    ASSERT_EQ(cache.pending.size(), 2u);
    cache.pending[QStringLiteral("s2")].complete(QByteArray("second"));
    drain();
    EXPECT_EQ(face.bytes(), QByteArray("second"));
    // The older read is answered after the newer one. Its bytes belong to a stamp that has been
    // replaced, so they must be dropped and not overwrite the picture.
    cache.pending[QStringLiteral("s1")].complete(QByteArray("first"));  // arrives last
    drain();
    EXPECT_EQ(face.bytes(), QByteArray("second"));
}

TEST_F(FaceSourcesTest, AnEmptyAnswerBringsTheInitialsBack) {
    test::SettableFaces directory;
    FakeAvatarCache cache;
    FaceSource face;
    face.setServices(&directory, &cache);
    face.setOwnerId(QStringLiteral("u1"));
    directory.setStamp(QStringLiteral("u1"), QStringLiteral("s1"));
    drain();
    cache.pending[QStringLiteral("s1")].complete(QByteArray("pic"));
    drain();
    EXPECT_TRUE(face.hasPicture());
    // Clearing the stamp starts another read, which the fake files under the empty key; its answer
    // of no bytes is what removes the picture.
    directory.setStamp(QStringLiteral("u1"), QString());
    drain();
    cache.pending[QString()].complete(std::nullopt);
    drain();
    EXPECT_FALSE(face.hasPicture());
}

TEST_F(FaceSourcesTest, DeletionWatch) {
    test::SettableFaces directory;
    directory.setDeleted(QStringLiteral("gone"), true);
    FaceSource face;
    face.setServices(&directory, nullptr);
    // The spaces around the id are ignored when the directory is asked.
    face.setOwnerId(QStringLiteral(" gone "));
    EXPECT_TRUE(face.deleted());
    // Changing the owner updates the answer at once, while the later change inside the directory
    // needs a drain to arrive. The second half also shows that the watch has moved to the new
    // owner.
    face.setOwnerId(QStringLiteral("u2"));
    EXPECT_FALSE(face.deleted());
    directory.setDeleted(QStringLiteral("u2"), true);
    drain();
    EXPECT_TRUE(face.deleted());
}

TEST_F(FaceSourcesTest, LiveNameFallsBackFromTheShortLabel) {
    test::SettableFaces directory;
    const QString id = QStringLiteral("0123456789abcdef");
    // The label is "user " followed by the first eight characters of the id, the form that counts
    // as no real name. It therefore loses to the fallback, while a real name wins over it.
    directory.setName(id, QStringLiteral("user 01234567"));
    UserNameSource name;
    name.setFallbackName(QStringLiteral("Ada"));
    name.setDirectory(&directory);
    name.setUserId(id);
    EXPECT_EQ(name.name(), QStringLiteral("Ada"));  // the short label gives way
    directory.setName(id, QStringLiteral("Ada Lovelace"));
    drain();
    EXPECT_EQ(name.name(), QStringLiteral("Ada Lovelace"));
    // A fallback set later does not displace a name the directory already gave.
    name.setFallbackName(QStringLiteral("Someone"));
    EXPECT_EQ(name.name(), QStringLiteral("Ada Lovelace"));
    // Deletion outranks the real name and the fallback alike, and the text shown follows the
    // language as soon as that is set.
    directory.setDeleted(id, true);
    drain();
    EXPECT_TRUE(name.deleted());
    EXPECT_EQ(name.name(), QStringLiteral("Deleted account"));
    name.setLanguage(QStringLiteral("tr"));
    EXPECT_EQ(name.name(), QStringLiteral("Silinmiş hesap"));
}

TEST_F(FaceSourcesTest, WithoutServicesTheViewsUseInitialsAndFallbacks) {
    FaceSource face;
    face.setServices(nullptr, nullptr);
    face.setOwnerId(QStringLiteral("u1"));
    EXPECT_FALSE(face.hasPicture());
    EXPECT_FALSE(face.deleted());
    UserNameSource name;
    name.setDirectory(nullptr);
    // The markup comes back character for character, neither stripped nor escaped.
    name.setFallbackName(QStringLiteral("<b>Ada</b>"));
    name.setUserId(QStringLiteral("u1"));
    EXPECT_EQ(name.name(), QStringLiteral("<b>Ada</b>"));
}

}  // namespace
}  // namespace kavru

#include "base/time/manual_clock.h"

namespace kavru {
namespace {

// Sources handed the design's services after their other properties
// follow them; without a face directory they show the caller's names.
TEST_F(FaceSourcesTest, ViewsFollowTheServicesTheyAreHanded) {
    test::SettableFaces directory;
    directory.setDeleted(QStringLiteral("gone"), true);
    directory.setName(QStringLiteral("u1"), QStringLiteral("Ada"));
    // Without a directory, or with an empty id, nobody is known to be deleted; the answer is false
    // and not an error.
    EXPECT_FALSE(isKnownDeletedUser(nullptr, QStringLiteral("gone")));
    EXPECT_TRUE(isKnownDeletedUser(&directory, QStringLiteral(" gone ")));
    EXPECT_FALSE(isKnownDeletedUser(&directory, QString()));

    // The services are declared before the sources that use them, so they outlive them when the
    // test ends.
    ManualClock clock;
    DesignServices none(clock, nullptr, nullptr);
    DesignServices services(clock, &directory, nullptr);

    UserNameSource name;
    name.setFallbackName(QStringLiteral("fallback"));
    name.setUserId(QStringLiteral("u1"));
    // Services without a directory leave the fallback in place. Handing over the second set
    // replaces the first, and the name is looked up again at once for the id set earlier, with no
    // drain.
    name.useServices(&none);
    EXPECT_EQ(name.name(), QStringLiteral("fallback"));
    name.useServices(&services);
    EXPECT_EQ(name.name(), QStringLiteral("Ada"));

    FaceSource face;
    face.setOwnerId(QStringLiteral("gone"));
    EXPECT_FALSE(face.deleted());
    // The owner was set while no services were known, so the deletion must be looked up at this
    // moment and not only when the owner next changes.
    face.useServices(&services);
    EXPECT_TRUE(face.deleted());
}

}  // namespace
}  // namespace kavru
