// The design gallery: shows every shared view in each variant (light and
// dark, English and Turkish, compact and medium) page by page. With
// KAVRU_SCREENSHOTS=<dir> each page of each variant is written there as
// gallery-<page>-<theme>-<language>-<size>.png. Exits non-zero when a page
// fails to build.

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/account/account_screens.h"
#include "tests/fakes/account/profile_screens.h"
#include "tests/fakes/shell/shell_navigation.h"
#include "tests/fakes/app/app_screens.h"
#include "tests/fakes/chat/chat_gallery.h"
#include "tests/fakes/emoji/emoji_testbed.h"
#include "tests/fakes/forwarding/forwarding_scene.h"
#include "tests/fakes/media_views/media_views_fixture.h"
#include "tests/fakes/groups/groups_testbed.h"
#include "tests/fakes/chat/chat_screens.h"
#include "tests/fakes/conversations/conversation_screens.h"
#include "tests/fakes/shell/shell_screens.h"
#include "tests/fakes/thread/thread_testbed.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Lets the scene settle: events, animations (none with reduced motion)
// and a rendered frame.
void settle(QQuickWindow& window) {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        window.requestUpdate();
    }
    QEventLoop loop;
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
}

// Closes every popup a page left open (questions its screens opened
// themselves), so that none covers the next page.
void closePopups(QQuickWindow& window) {
    QList<QObject*> objects = window.findChildren<QObject*>();
    objects += window.contentItem()->findChildren<QObject*>();
    for (QObject* object : objects) {
        if (object->inherits("QQuickPopup") && object->property("visible").toBool())
            QMetaObject::invokeMethod(object, "close");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Made before the engine so it outlives the pages that use it.
    kavru::shell::test::ShellScreens shellScreens;
    // The account screens' countdowns stand still on a manual clock.
    kavru::ManualClock accountClock{0};
    std::unique_ptr<kavru::account::test::AccountScreens> accountScreens;
    std::unique_ptr<kavru::account::test::ProfileScreens> profileScreens;
    kavru::account::test::FakeBlocks blocks;
    blocks.add(QStringLiteral("u1"), QStringLiteral("ayse_y"), 100);
    blocks.add(QStringLiteral("u2"), QString(), 200);
    kavru::serviceRegistry().registerLazySingleton<kavru::account::Blocks>(
        [&blocks] { return std::shared_ptr<kavru::account::Blocks>(&blocks, [](kavru::account::Blocks*) {}); });
    kavru::shell::test::ShellNavigation navigation;
    kavru::test::AppScreens appScreens;
    kavru::emoji::test::EmojiTestbed emojiTestbed;
    kavru::forwarding::test::ForwardingScene forwardingScene;
    forwardingScene.registerIn(kavru::serviceRegistry());
    kavru::thread::test::ThreadTestbed threadTestbed;
    threadTestbed.registerIn(kavru::serviceRegistry());
    kavru::media_views::test::MediaViewsFixture mediaViews;
    kavru::groups::test::GroupsTestbed groupsTestbed(kavru::serviceRegistry());
    kavru::conversations::test::FakeNavigation conversationNavigation;
    kavru::serviceRegistry().registerLazySingleton<kavru::conversations::ConversationNavigation>(
        [&conversationNavigation] {
            return std::shared_ptr<kavru::conversations::ConversationNavigation>(&conversationNavigation, [](auto*) {});
        });
    // One user lookup (the groups testbed's) serves the start-chat pages too.
    std::unique_ptr<kavru::conversations::test::ConversationScreens> conversationScreens;
    std::unique_ptr<kavru::chat::test::ChatGallery> chatGallery;
    // The chat's rows over a temporary database, on a clock of their own.
    kavru::ManualClock chatClock{1'773'489'600'000};
    std::unique_ptr<kavru::chat::test::ChatScreens> chatScreens;
    QQmlEngine engine;
    kavru::test::configureAreasQmlEngine(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("ShellScreens"), &shellScreens);
    engine.rootContext()->setContextProperty(QStringLiteral("Navigation"), &navigation);
    engine.rootContext()->setContextProperty(QStringLiteral("AppScreens"), &appScreens);
    engine.rootContext()->setContextProperty(QStringLiteral("EmojiTestbed"), &emojiTestbed);
    engine.rootContext()->setContextProperty(QStringLiteral("ForwardingScene"), &forwardingScene);
    engine.rootContext()->setContextProperty(QStringLiteral("ThreadTestbed"), &threadTestbed);
    engine.rootContext()->setContextProperty(QStringLiteral("MediaViewsFixture"), &mediaViews);

    auto& theme = *engine.singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
    theme.setReducedMotion(true);
    groupsTestbed.attach(theme);
    engine.rootContext()->setContextProperty(QStringLiteral("GroupsTest"), &groupsTestbed);
    accountScreens = std::make_unique<kavru::account::test::AccountScreens>(theme, accountClock, &blocks);
    engine.rootContext()->setContextProperty(QStringLiteral("AccountScreens"), accountScreens.get());
    profileScreens = std::make_unique<kavru::account::test::ProfileScreens>(theme);
    engine.rootContext()->setContextProperty(QStringLiteral("ProfileScreens"), profileScreens.get());
    conversationScreens =
        std::make_unique<kavru::conversations::test::ConversationScreens>(theme, conversationNavigation, &blocks);
    engine.rootContext()->setContextProperty(QStringLiteral("ConversationScreens"), conversationScreens.get());
    chatGallery = std::make_unique<kavru::chat::test::ChatGallery>(theme);
    engine.rootContext()->setContextProperty(QStringLiteral("ChatGallery"), chatGallery.get());
    chatScreens = std::make_unique<kavru::chat::test::ChatScreens>(theme, chatClock);
    chatScreens->useMedia(&threadTestbed.fakeMedia);
    engine.rootContext()->setContextProperty(QStringLiteral("ChatScreens"), chatScreens.get());

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/kavru/gallery/Gallery.qml")));
    QObject* object = component.create();
    if (!object) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) return 1;
    window->show();

    const QString outDir = qEnvironmentVariable("KAVRU_SCREENSHOTS");
    if (!outDir.isEmpty()) QDir().mkpath(outDir);

    struct Size {
        const char* name;
        int width;
        int height;
    };
    const Size sizes[] = {{"medium", 1280, 860}, {"compact", 600, 860}};
    const int pages = window->property("pageCount").toInt();
    int written = 0;
    for (const Size& size : sizes) {
        window->resize(size.width, size.height);
        for (const char* language : {"en", "tr"}) {
            theme.setLanguage(QString::fromLatin1(language));
            for (int dark = 0; dark < 2; ++dark) {
                theme.setMode(dark ? kavru::AppearanceMode::dark : kavru::AppearanceMode::light);
                for (int page = 0; page < pages; ++page) {
                    closePopups(*window);
                    QMetaObject::invokeMethod(window, "showPage", Q_ARG(QVariant, page));
                    settle(*window);
                    if (outDir.isEmpty()) continue;
                    const QString name = QStringLiteral("%1/gallery-%2-%3-%4-%5.png")
                                             .arg(outDir)
                                             .arg(page)
                                             .arg(dark ? "dark" : "light", language, size.name);
                    if (window->grabWindow().save(name)) ++written;
                }
            }
        }
    }
    if (!outDir.isEmpty()) std::printf("wrote %d screenshots to %s\n", written, qPrintable(outDir));
    return 0;
}
