// Qt Quick Test runner of the channel screens: the program's engine set-up
// on a manual clock, plus "ChannelScreens", which opens a channel's view
// over fakes of the channel's ports; the forwarding fakes under the
// forward picker.

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/channel/channel_list_screens.h"
#include "tests/fakes/channel/channel_screens.h"
#include "tests/fakes/forwarding/forwarding_scene.h"
#include "tests/support/area_qml.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class ChannelQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        // The forward picker a channel's message opens runs over these.
        forwarding_.registerIn(registry);
        kavru::test::configureAreasQmlEngine(*engine);
        auto* theme = engine->singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        screens_ = std::make_unique<kavru::channel::test::ChannelScreens>(*theme, clock_);
        engine->rootContext()->setContextProperty(QStringLiteral("ChannelScreens"), screens_.get());
        lists_ = std::make_unique<kavru::channel::test::ChannelListScreens>(*theme);
        engine->rootContext()->setContextProperty(QStringLiteral("ChannelListScreens"), lists_.get());
    }

    // Everything the views used goes while the application still runs.
    void cleanupTestCase() {
        lists_.reset();
        screens_.reset();
    }

private:
    kavru::ManualClock clock_{1'767'225'600'000};
    kavru::forwarding::test::ForwardingScene forwarding_;
    std::unique_ptr<kavru::channel::test::ChannelScreens> screens_;
    std::unique_ptr<kavru::channel::test::ChannelListScreens> lists_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_channel_qml_tests, ChannelQuickTestSetup)

#include "main.moc"
