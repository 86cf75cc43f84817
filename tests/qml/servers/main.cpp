// Qt Quick Test runner of the server screens: the program's engine set-up
// on a manual clock, with the area's ports bound to fakes ("ServersTest").

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/servers/servers_testbed.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

class ServersQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        if (!testbed_) testbed_ = std::make_unique<kavru::servers::test::ServersTestbed>(registry);
        kavru::test::configureAreasQmlEngine(*engine);
        auto* theme = engine->singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        testbed_->attach(*theme);
        engine->rootContext()->setContextProperty(QStringLiteral("ServersTest"), testbed_.get());
    }

private:
    kavru::ManualClock clock_{0};
    std::unique_ptr<kavru::servers::test::ServersTestbed> testbed_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_servers_qml_tests, ServersQuickTestSetup)

#include "main.moc"
