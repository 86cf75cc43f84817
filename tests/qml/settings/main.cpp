// Qt Quick Test runner of the settings pages: the program's engine set-up
// on a manual clock, plus "SettingsScreens", which makes the pages' facades
// over fakes.

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/settings/settings_screens.h"
#include "tests/support/area_qml.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class SettingsQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        kavru::test::configureAreasQmlEngine(*engine);
        auto* theme = engine->singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        screens_ = std::make_unique<kavru::settings::test::SettingsScreens>(*theme, clock_);
        engine->rootContext()->setContextProperty(QStringLiteral("SettingsScreens"), screens_.get());
    }

private:
    kavru::ManualClock clock_{1'700'000'000'000};
    std::unique_ptr<kavru::settings::test::SettingsScreens> screens_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_settings_qml_tests, SettingsQuickTestSetup)

#include "main.moc"
