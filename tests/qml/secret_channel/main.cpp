// Qt Quick Test runner of the secret channel screens: the program's engine
// set-up on a manual clock, plus "SecretScreens", which opens a secret
// channel's view over a temporary database and fakes, and "KindsBench", the
// server workspace opening channels by their kinds.

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/secret_channel/channel_kinds_bench.h"
#include "tests/fakes/secret_channel/secret_channel_screens.h"
#include "tests/support/area_qml.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class SecretQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        // What the workspace's server column asks of the servers area (its
        // menu, levels, permissions), once for the process's registry.
        if (!servers_) servers_ = std::make_unique<kavru::servers::test::ServersTestbed>(registry);
        kavru::test::configureAreasQmlEngine(*engine);
        auto* theme = engine->singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        screens_ = std::make_unique<kavru::secret_channel::test::SecretScreens>(*theme, clock_);
        engine->rootContext()->setContextProperty(QStringLiteral("SecretScreens"), screens_.get());
        bench_ = std::make_unique<kavru::secret_channel::test::KindsBench>(*theme, clock_);
        engine->rootContext()->setContextProperty(QStringLiteral("KindsBench"), bench_.get());
    }

    void cleanupTestCase() {
        bench_.reset();
        screens_.reset();
    }

private:
    kavru::ManualClock clock_{1'767'225'600'000};
    std::unique_ptr<kavru::secret_channel::test::SecretScreens> screens_;
    std::unique_ptr<kavru::secret_channel::test::KindsBench> bench_;
    std::unique_ptr<kavru::servers::test::ServersTestbed> servers_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_secret_channel_qml_tests, SecretQuickTestSetup)

#include "main.moc"
