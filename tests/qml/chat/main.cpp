// Qt Quick Test runner of the chat screens: the program's engine set-up on a
// manual clock, plus "ChatScreens", which opens a chat view over a temporary
// database and fakes of the send pipeline and the socket.

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/chat/chat_screens.h"
#include "tests/fakes/chat/file_drops.h"
#include "tests/fakes/thread/fake_thread_services.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class ChatQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        // The tiles' media: stored copies the test puts there.
        if (!registry.isRegistered<kavru::thread::AttachmentMedia>()) {
            registry.registerLazySingleton<kavru::thread::AttachmentMedia>([this] {
                return std::shared_ptr<kavru::thread::AttachmentMedia>(&media_, [](kavru::thread::AttachmentMedia*) {});
            });
        }
        // The block list the account views read (the chat's banner).
        if (!registry.isRegistered<kavru::account::Blocks>()) {
            registry.registerLazySingleton<kavru::account::Blocks>(
                [this] { return std::shared_ptr<kavru::account::Blocks>(&blocks_, [](kavru::account::Blocks*) {}); });
        }
        kavru::test::configureAreasQmlEngine(*engine);
        auto* theme = engine->singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        screens_ = std::make_unique<kavru::chat::test::ChatScreens>(*theme, clock_);
        screens_->useMedia(&media_);
        screens_->useAccountBlocks(&blocks_);
        engine->rootContext()->setContextProperty(QStringLiteral("ChatScreens"), screens_.get());
        engine->rootContext()->setContextProperty(QStringLiteral("FileDrops"), &drops_);
    }

    // Everything the views used goes while the application still runs.
    void cleanupTestCase() { screens_.reset(); }

private:
    kavru::ManualClock clock_{1'700'000'000'000};
    kavru::thread::test::FakeAttachmentMedia media_;
    kavru::account::test::FakeBlocks blocks_;
    std::unique_ptr<kavru::chat::test::ChatScreens> screens_;
    kavru::chat::test::FileDrops drops_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_chat_qml_tests, ChatQuickTestSetup)

#include "main.moc"
