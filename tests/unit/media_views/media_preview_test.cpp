// The preview before sending: size caps by kind (the cap itself allowed),
// captions per item, the Enter rule, what comes back, and the page as a
// route that completes once.

#include "shared/design/qml_modules.h"
#include "features/media_views/media_preview.h"
#include "features/media_views/media_preview_screen.h"
#include "features/media_views/media_views_module.h"

#include "base/registry/service_registry.h"
#include "features/shell/route_screens.h"
#include "features/shell/router.h"
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::media_views {
namespace {

media::PickedFile fileOf(const char* name, size_t size = 3, uint8_t fill = 7) {
    return media::PickedFile{Bytes(size, fill), QString::fromUtf8(name)};
}

TEST(PreviewCaps, AtUnderAndOverEachCap) {
    const std::tuple<const char*, int64_t, bool> rows[] = {
        {"photo.png", 26214399, false},     {"photo.png", 26214400, false},      {"photo.png", 26214401, true},
        {"PHOTO.JPG", 26214401, true},      {"pasted.png", 26214400, false},     {"clip.mp4", 26214401, false},
        {"clip.mp4", 104857599, false},     {"clip.mp4", 104857600, false},      {"clip.mp4", 104857601, true},
        {"report.pdf", 104857600, false},   {"report.pdf", 104857601, true},     {"no-extension", 104857601, true},
        {"no-extension", 104857600, false}, {"archive.tar.gz", 26214401, false},
    };
    for (const auto& [name, size, over] : rows)
        EXPECT_EQ(isOverCap(QString::fromUtf8(name), size), over) << name << " " << size;
}

TEST(PreviewCaps, MixedPickKeepsOrderAndLeavesOutTheOverCapFileSilently) {
    std::vector<media::PickedFile> files;
    files.push_back(fileOf("a.png"));
    files.push_back(fileOf("big.png", 26214401));
    files.push_back(fileOf("c.pdf"));
    PreviewItems items(std::move(files), QStringLiteral("hello"));
    ASSERT_EQ(items.count(), 3);
    EXPECT_FALSE(items.item(0).overCap);
    EXPECT_TRUE(items.item(1).overCap);
    EXPECT_FALSE(items.item(2).overCap);
    EXPECT_TRUE(items.hasSendable());
    const auto out = items.outgoing();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ((*out)[0].name, "a.png");
    EXPECT_EQ((*out)[0].caption, "hello");
    EXPECT_EQ((*out)[0].bytes, Bytes(3, 7));
    EXPECT_EQ((*out)[1].name, "c.pdf");
    EXPECT_EQ((*out)[1].caption, "");
}

TEST(PreviewCaps, NothingSendableWhenEveryFileIsOverItsCap) {
    std::vector<media::PickedFile> files;
    files.push_back(fileOf("big.png", 26214401));
    PreviewItems items(std::move(files), {});
    EXPECT_FALSE(items.hasSendable());
    EXPECT_FALSE(items.outgoing());
    MediaPreviewFacade facade(std::move(items), false, [] { ADD_FAILURE() << "closed without a send"; });
    facade.send();
    EXPECT_FALSE(facade.finished());
    // The over-cap line follows the view language.
    EXPECT_EQ(facade.overCapLine(), "big.png is larger than the 25.0 MB limit.");
    facade.setLanguage(QStringLiteral("tr"));
    EXPECT_EQ(facade.overCapLine(), "big.png, 25.0 MB sınırından büyük.");
}

TEST(PreviewCaptions, EachItemKeepsItsOwnAndTheyComeBackTrimmed) {
    std::vector<media::PickedFile> files;
    for (const char* name : {"a.png", "b.png", "c.png", "d.mp4"}) files.push_back(fileOf(name));
    PreviewItems items(std::move(files), QStringLiteral("from the composer"));
    EXPECT_EQ(items.currentItem().caption, "from the composer");
    ASSERT_TRUE(items.select(1));
    EXPECT_EQ(items.currentItem().caption, "");
    items.setCaption(QStringLiteral("   "));
    ASSERT_TRUE(items.select(2));
    items.setCaption(QStringLiteral("  a word \n"));
    ASSERT_TRUE(items.select(0));
    EXPECT_EQ(items.currentItem().caption, "from the composer");
    EXPECT_FALSE(items.select(4));
    EXPECT_FALSE(items.select(-1));
    EXPECT_EQ(items.current(), 0);
    const auto out = items.outgoing();
    ASSERT_TRUE(out);
    std::vector<QString> captions;
    for (const auto& each : *out) captions.push_back(each.caption);
    EXPECT_EQ(captions, (std::vector<QString>{"from the composer", "", "a word", ""}));
}

TEST(PreviewCaptions, AnOverCapItemTakesNoCaption) {
    std::vector<media::PickedFile> files;
    files.push_back(fileOf("big.png", 26214401));
    files.push_back(fileOf("b.png"));
    PreviewItems items(std::move(files), QStringLiteral("kept for nobody"));
    items.setCaption(QStringLiteral("ignored"));
    EXPECT_EQ(items.currentItem().caption, "kept for nobody");
    const auto out = items.outgoing();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ((*out)[0].caption, "");
}

TEST(PreviewKeys, EnterSendsUnlessShiftOrComposing) {
    const std::tuple<int, Qt::KeyboardModifiers, bool, bool> rows[] = {
        {Qt::Key_Return, Qt::NoModifier, false, true},
        {Qt::Key_Enter, Qt::KeypadModifier, false, true},
        {Qt::Key_Return, Qt::ControlModifier, false, true},
        {Qt::Key_Return, Qt::ShiftModifier, false, false},
        {Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, false, false},
        {Qt::Key_Return, Qt::NoModifier, true, false},
        {Qt::Key_Enter, Qt::NoModifier, true, false},
        {Qt::Key_Space, Qt::NoModifier, false, false},
        {Qt::Key_Escape, Qt::NoModifier, false, false},
    };
    for (const auto& [key, modifiers, composing, sends] : rows)
        EXPECT_EQ(enterSends(key, modifiers, composing), sends) << key << " " << int(modifiers) << " " << composing;
}

TEST(PreviewFacade, ThumbnailLabelsInBothLanguages) {
    std::vector<media::PickedFile> files;
    files.push_back(fileOf("a.png"));
    files.push_back(fileOf("b.mp4"));
    MediaPreviewFacade facade(PreviewItems(std::move(files), {}), false, [] {});
    EXPECT_EQ(facade.thumbLabelOf(1), "2 of 2, b.mp4");
    facade.setLanguage(QStringLiteral("tr"));
    EXPECT_EQ(facade.thumbLabelOf(0), "1/2, a.png");
    auto* thumbs = facade.thumbs();
    EXPECT_EQ(thumbs->rowCount(), 2);
    EXPECT_EQ(thumbs->data(thumbs->index(1), PreviewThumbs::KindRole).toString(), "video");
    EXPECT_TRUE(thumbs->data(thumbs->index(0), PreviewThumbs::CurrentRole).toBool());
    facade.select(1);
    EXPECT_TRUE(thumbs->data(thumbs->index(1), PreviewThumbs::CurrentRole).toBool());
    EXPECT_EQ(facade.title(), "b.mp4");
    EXPECT_EQ(facade.currentKind(), "video");
}

class PreviewRoute : public kavru::test::LoopTest {
protected:
    PreviewRoute() {
        registry.registerLazySingleton<shell::RouteScreens>([] { return std::make_unique<shell::RouteScreens>(); });
        registry.registerLazySingleton<QmlModules>([] { return std::make_unique<QmlModules>(); });
        registry.registerLazySingleton<shell::Router>(
            [this](ServiceRegistry& r) { return std::make_unique<shell::Router>(auth, r.get<shell::RouteScreens>()); });
        registerMediaViews(registry);
        auth.signIn("u1");
        drain();
        router().go("/home");
    }
    shell::Router& router() { return registry.get<shell::Router>(); }
    MediaPreviewFacade* shownPreview() {
        const auto pages = router().pages();
        if (pages.empty() || pages.back()->screen != "media-preview") return nullptr;
        return qobject_cast<MediaPreviewFacade*>(pages.back()->view->facade());
    }

    shell::test::FakeAuthSession auth;
    ServiceRegistry registry;
};

TEST_F(PreviewRoute, SendingHandsBackTheSendableFilesAndClosesThePage) {
    std::vector<media::PickedFile> files;
    files.push_back(fileOf("a.png"));
    files.push_back(fileOf("big.png", 26214401));
    files.push_back(fileOf("c.txt"));
    std::optional<PreviewOutcome> got;
    auto presenting = [&]() -> QCoro::Task<void> {
        auto asking = registry.get<MediaPreviews>().present(QStringLiteral(" hi "), std::move(files));
        got = co_await std::move(asking);
    };
    auto running = presenting();
    drain();
    ASSERT_NE(shownPreview(), nullptr);
    EXPECT_EQ(shownPreview()->count(), 3);
    shownPreview()->select(2);
    shownPreview()->setCaption(QStringLiteral("third"));
    shownPreview()->send();
    drain();
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->has_value());
    ASSERT_EQ((*got)->size(), 2u);
    EXPECT_EQ((**got)[0], (OutgoingAttachment{Bytes(3, 7), "a.png", "hi"}));
    EXPECT_EQ((**got)[1], (OutgoingAttachment{Bytes(3, 7), "c.txt", "third"}));
    EXPECT_EQ(topLocationOf(router()), "/home");
}

TEST_F(PreviewRoute, DiscardingOrPoppingFromOutsideHandsBackNothing) {
    for (const bool fromOutside : {false, true}) {
        std::vector<media::PickedFile> files;
        files.push_back(fileOf("a.png"));
        std::optional<PreviewOutcome> got;
        auto presenting = [&]() -> QCoro::Task<void> {
            auto asking = registry.get<MediaPreviews>().present({}, std::move(files));
            got = co_await std::move(asking);
        };
        auto running = presenting();
        drain();
        ASSERT_NE(shownPreview(), nullptr);
        if (fromOutside)
            router().go("/settings");
        else
            shownPreview()->discard();
        drain();
        ASSERT_TRUE(got.has_value()) << fromOutside;
        EXPECT_FALSE(got->has_value()) << fromOutside;
        EXPECT_NE(topLocationOf(router()), QString(kMediaPreviewLocation));
        router().go("/home");
    }
}

TEST_F(PreviewRoute, TheRouteWithoutItsFilesLeadsHome) {
    router().push(QString(kMediaPreviewLocation));
    EXPECT_EQ(topLocationOf(router()), "/home");
    std::optional<PreviewOutcome> got;
    auto presenting = [&]() -> QCoro::Task<void> {
        auto asking = registry.get<MediaPreviews>().present({}, {});
        got = co_await std::move(asking);
    };
    auto running = presenting();
    drain();
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
}

}  // namespace
}  // namespace kavru::media_views
