#include "shared/thread/attachment_tile.h"
#include "shared/design/engine_services.h"

#include "shared/thread/thread_services.h"
#include "tests/fakes/thread/fake_thread_services.h"
#include "tests/support/loop_test.h"

#include <QQmlEngine>

#include <gtest/gtest.h>

namespace kavru::thread {
namespace {

using test::FakeAttachmentMedia;
using test::FakeLinkTargets;

TEST(AttachmentRulesTest, AspectAndWidth) {
    struct Case {
        uint32_t w, h;
        double aspect, width;
    };
    const Case cases[] = {
        {4000, 1000, 1.9, 320}, {1000, 4000, 0.6, 216}, {0, 0, 4.0 / 3.0, 320}, {800, 0, 4.0 / 3.0, 320},
        {1000, 1000, 1.0, 320}, {700, 1000, 0.7, 252},  {1, 1, 1.0, 320},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(tileAspect(c.w, c.h), c.aspect) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(tileWidth(tileAspect(c.w, c.h)), c.width) << c.w << "x" << c.h;
    }
}

// The viewer keeps the photo's own shape: a panorama is not squeezed to the
// tile's limits, and unknown sides give no ratio (and so no hero flight).
TEST(AttachmentRulesTest, ViewerAspectIsTheUnclampedRatio) {
    struct Case {
        uint32_t w, h;
        std::optional<double> aspect;
    };
    const Case cases[] = {
        {4000, 1000, 4.0},    {1000, 4000, 0.25},     {800, 600, 800.0 / 600.0}, {1, 1, 1.0},
        {0, 0, std::nullopt}, {800, 0, std::nullopt}, {0, 600, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(viewerAspect(c.w, c.h), c.aspect) << c.w << "x" << c.h;
}

TileFacts photo() {
    return TileFacts{};
}
TileFacts with(TileFacts f, const std::function<void(TileFacts&)>& change) {
    change(f);
    return f;
}

TEST(AttachmentRulesTest, OverlaysLabelsAndClicks) {
    const auto F = TileFailure::failed;
    struct Case {
        const char* name;
        TileFacts facts;
        Overlay overlay;
        FileControl control;
        TileClick click;
        const char* spoken;  // photo named "p.jpg"
    };
    const Case cases[] = {
        {"remote", photo(), Overlay::download, FileControl::download, TileClick::download,
         "Photo, p.jpg, click to download"},
        {"unreadable", with(photo(), [](auto& f) { f.failure = TileFailure::unreadable; }), Overlay::none,
         FileControl::download, TileClick::nothing, "Photo, p.jpg, could not be displayed"},
        {"unavailable", with(photo(), [](auto& f) { f.failure = TileFailure::unavailable; }), Overlay::unavailable,
         FileControl::why, TileClick::nothing, "Photo, p.jpg, no longer available"},
        {"past window", with(photo(), [](auto& f) { f.pastWindow = true; }), Overlay::unavailable, FileControl::why,
         TileClick::nothing, "Photo, p.jpg, no longer available"},
        {"failed send", with(photo(), [](auto& f) { f.retryable = true; }), Overlay::retry, FileControl::retry,
         TileClick::retry, "Photo, p.jpg, not sent, click to retry"},
        {"uploading", with(photo(), [](auto& f) { f.uploading = true; }), Overlay::uploadRing, FileControl::uploadRing,
         TileClick::nothing, "Photo, p.jpg, uploading"},
        {"uploading, cancellable", with(photo(), [](auto& f) { f.uploading = f.cancellable = true; }),
         Overlay::uploadRing, FileControl::uploadRing, TileClick::nothing, "Photo, p.jpg, uploading, × cancels"},
        {"queued behind two", with(photo(), [](auto& f) { f.uploading = f.cancellable = true, f.uploadsAhead = 2; }),
         Overlay::queueChip, FileControl::uploadRing, TileClick::nothing,
         "Photo, p.jpg, waiting to upload, 2 ahead, × cancels"},
        {"downloading", with(photo(), [](auto& f) { f.downloading = true; }), Overlay::progressRing,
         FileControl::progressRing, TileClick::nothing, "Photo, p.jpg, downloading"},
        {"download failed", with(photo(), [F](auto& f) { f.failure = F; }), Overlay::downloadAgain,
         FileControl::downloadAgain, TileClick::download, "Photo, p.jpg, download failed, click to retry"},
        {"local photo", with(photo(), [](auto& f) { f.hasFile = true; }), Overlay::none, FileControl::more,
         TileClick::open, "Photo, p.jpg"},
        {"local video", with(photo(), [](auto& f) { f.hasFile = f.video = true; }), Overlay::play, FileControl::more,
         TileClick::open, "Video, p.jpg, click to play"},
        {"local copy outlives the window", with(photo(), [](auto& f) { f.hasFile = true; }), Overlay::none,
         FileControl::more, TileClick::open, "Photo, p.jpg"},
        {"unavailable file takes no click", with(photo(), [](auto& f) { f.file = true, f.pastWindow = true; }),
         Overlay::unavailable, FileControl::why, TileClick::nothing, "Photo, p.jpg, no longer available"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlayOf(c.facts), c.overlay) << c.name;
        EXPECT_EQ(fileControlOf(c.facts), c.control) << c.name;
        EXPECT_EQ(clickOf(c.facts), c.click) << c.name;
        EXPECT_EQ(spokenLabel(c.facts, "p.jpg", u"en"), QString::fromUtf8(c.spoken)) << c.name;
    }
    EXPECT_EQ(spokenLabel(photo(), "", u"en"), "Photo, click to download");
    EXPECT_EQ(spokenLabel(with(photo(), [](auto& f) { f.uploading = true, f.uploadsAhead = 3; }), "", u"tr"),
              "Fotoğraf, yüklenmeyi bekliyor, önünde 3 dosya var");
    EXPECT_EQ(queueChipText(2, u"en"), "2 ahead");
    EXPECT_EQ(queueChipText(2, u"tr"), "Önünde 2");
}

TEST(AttachmentRulesTest, FileDetailLine) {
    struct Case {
        uint64_t size;
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {1023, "notes", "1023 B"},
        {2048, "Report.Final.PDF", "2.0 KB · PDF"},
        {1023, "archive.tar.gz", "1023 B · GZ"},
        {10, "trailing.", "10 B"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileDetailLine(photo(), c.size, c.name, u"en"), c.line) << c.name;
    EXPECT_EQ(fileDetailLine(with(photo(), [](auto& f) { f.pastWindow = true; }), 10, "a.pdf", u"tr"),
              "Artık mevcut değil");
}

class AttachmentTileTest : public kavru::test::LoopTest {
protected:
    FakeAttachmentMedia media;
    FakeLinkTargets links;
    ThreadServices services{clock, media, links};
    const MediaOwner owner{"dm", "c1", "m1"};
    // Tiles are made as QML makes them, in an engine that carries the
    // thread's services.
    EngineServices carrier;
    QQmlEngine engine;

    void SetUp() override {
        carrier.provide(services);
        EngineServices::install(engine, carrier);
    }

    void beginInEngine(AttachmentTile& t) {
        QQmlEngine::setContextForObject(&t, engine.rootContext());
        t.classBegin();
    }

    ThreadAttachment photoAttachment() {
        ThreadAttachment a;
        a.kind = ThreadAttachment::Kind::image;
        a.filename = "p.jpg";
        a.storageKey = "dm/00000000-0000-4000-8000-000000000001";
        a.thumbStorageKey = "dm/00000000-0000-4000-8000-000000000002";
        a.width = 800;
        a.height = 600;
        return a;
    }

    std::unique_ptr<AttachmentTile> tile(const ThreadAttachment& a, bool retryable = false) {
        auto t = std::make_unique<AttachmentTile>();
        beginInEngine(*t);
        t->setDescriptor(QVariant::fromValue(a));
        t->setSurface(owner.surface);
        t->setScopeId(owner.conversationId);
        t->setMessageId(owner.messageId);
        t->setProperty("retryable", retryable);
        t->componentComplete();
        drain();
        return t;
    }
};

TEST_F(AttachmentTileTest, TileRebuiltMidDownloadFollowsTheRunningTransfer) {
    const auto a = photoAttachment();
    auto first = tile(a);
    EXPECT_EQ(first->click(), "download");
    drain();
    ASSERT_EQ(media.downloadsStarted(), 1);
    media.progressLast(25, 100);
    EXPECT_DOUBLE_EQ(first->progress(), 0.25);

    // The row is drawn again while the download runs.
    first.reset();
    auto again = tile(a);
    EXPECT_TRUE(again->downloading());
    EXPECT_DOUBLE_EQ(again->progress(), 0.25);
    EXPECT_EQ(again->overlay(), "progressRing");
    EXPECT_EQ(again->click(), "");
    media.progressLast(50, 100);
    EXPECT_DOUBLE_EQ(again->progress(), 0.5);

    media.finishLast("/media/p.jpg");
    drain();
    EXPECT_EQ(media.downloadsStarted(), 1);
    EXPECT_EQ(again->localFile(), "/media/p.jpg");
    EXPECT_EQ(again->overlay(), "none");
    EXPECT_EQ(again->click(), "openPhoto");
}

TEST_F(AttachmentTileTest, AnotherOwnerOfTheSameKeyHasItsOwnTransfer) {
    const auto a = photoAttachment();
    auto mine = tile(a);
    mine->click();
    drain();
    AttachmentTile other;
    beginInEngine(other);
    other.setDescriptor(QVariant::fromValue(a));
    other.setSurface("dm");
    other.setScopeId("c2");
    other.setMessageId("m9");
    other.componentComplete();
    EXPECT_FALSE(other.downloading());
    other.click();
    drain();
    EXPECT_EQ(media.downloadsStarted(), 2);
    media.finishLast("/media/c2.jpg");
    drain();
    EXPECT_EQ(other.localFile(), "/media/c2.jpg");
    EXPECT_TRUE(mine->downloading());
}

TEST_F(AttachmentTileTest, FailuresOfAskedAndAutomaticDownloads) {
    struct Case {
        const char* name;
        bool automatic;
        std::function<void()> fail;
        std::string overlay;
        bool toast;
    };
    const Case cases[] = {
        {"click, plain failure", false, [&] { media.failLastPlainly(); }, "downloadAgain", false},
        {"automatic, plain failure", true, [&] { media.failLastPlainly(); }, "download", false},
        {"automatic, unavailable", true, [&] { media.failLastUnavailable(); }, "unavailable", false},
        {"click, storage low", false, [&] { media.pauseLast(); }, "download", true},
        {"automatic, storage low", true, [&] { media.pauseLast(); }, "download", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        media.autoDownload = c.automatic ? std::optional(true) : std::nullopt;
        auto a = photoAttachment();
        a.storageKey = QStringLiteral("dm/00000000-0000-4000-8000-0000000001%1").arg(++n, 2, 10, QLatin1Char('0'));
        auto t = tile(a);
        QStringList toasts;
        QObject::connect(t.get(), &AttachmentTile::toast, [&](const QString& text, bool) { toasts << text; });
        if (!c.automatic) {
            EXPECT_EQ(t->click(), "download") << c.name;
        }
        drain();
        ASSERT_TRUE(t->downloading()) << c.name;
        c.fail();
        drain();
        EXPECT_FALSE(t->downloading()) << c.name;
        EXPECT_EQ(t->overlay().toStdString(), c.overlay) << c.name;
        EXPECT_EQ(toasts.size(), c.toast ? 1 : 0) << c.name;
        if (c.toast) {
            EXPECT_EQ(toasts.front(), "Storage is low, so downloads are paused. Free up space to continue.");
        }
    }
}

TEST_F(AttachmentTileTest, AutoDownloadOnlyWhenThePolicySaysAndTheTileCan) {
    media.autoDownload = false;
    auto waits = tile(photoAttachment());
    EXPECT_EQ(media.downloadsStarted(), 0);
    EXPECT_EQ(waits->overlay(), "download");

    media.autoDownload = true;
    auto failedSend = tile(photoAttachment(), /*retryable=*/true);
    EXPECT_EQ(media.downloadsStarted(), 0);
    EXPECT_EQ(failedSend->overlay(), "retry");
    EXPECT_EQ(failedSend->click(), "retry");

    auto goes = tile(photoAttachment());
    EXPECT_EQ(media.downloadsStarted(), 1);
    EXPECT_TRUE(goes->downloading());
}

TEST_F(AttachmentTileTest, WindowStoredCopiesAndThumbnails) {
    clock.setNow(2'000'000);
    auto a = photoAttachment();
    a.expiresAt = 2'000;  // closes exactly now
    auto closed = tile(a);
    EXPECT_TRUE(closed->unavailable());
    EXPECT_EQ(closed->overlay(), "unavailable");
    EXPECT_EQ(media.thumbnailCalls, 0);

    media.files[FakeAttachmentMedia::keyOf(a.storageKey, owner)] = "/media/kept.jpg";
    auto kept = tile(a);
    EXPECT_FALSE(kept->unavailable());
    EXPECT_EQ(kept->click(), "openPhoto");

    media.files.clear();
    a.expiresAt = 0;
    media.thumbnailAnswer = "/media/thumb.jpg";
    auto remote = tile(a);
    EXPECT_FALSE(remote->unavailable());
    EXPECT_EQ(media.thumbnailCalls, 1);
    EXPECT_EQ(remote->thumbnailFile(), "/media/thumb.jpg");

    // A picture that does not decode shows as unreadable and takes no click.
    media.files[FakeAttachmentMedia::keyOf(a.storageKey, owner)] = "/media/broken.jpg";
    auto broken = tile(a);
    broken->pictureFailed();
    EXPECT_TRUE(broken->unreadable());
    EXPECT_EQ(broken->overlay(), "none");
}

TEST_F(AttachmentTileTest, NewKeysStartOverWhileTheSameKeysChangeNothing) {
    auto a = photoAttachment();
    a.storageKey.clear();  // own upload still running
    auto t = tile(a);
    t->setProperty("uploading", true);
    EXPECT_EQ(t->overlay(), "uploadRing");
    const int thumbs = media.thumbnailCalls;

    auto same = a;
    same.width = 1200;  // not a key
    t->setDescriptor(QVariant::fromValue(same));
    drain();
    EXPECT_EQ(media.thumbnailCalls, thumbs);

    auto uploaded = photoAttachment();
    media.files[FakeAttachmentMedia::keyOf(uploaded.storageKey, owner)] = "/media/sent.jpg";
    t->setProperty("uploading", false);
    t->setDescriptor(QVariant::fromValue(uploaded));
    drain();
    EXPECT_EQ(t->localFile(), "/media/sent.jpg");
}

}  // namespace
}  // namespace kavru::thread
