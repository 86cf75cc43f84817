// Qt Quick Test runner of the shell's screens: the program's engine set-up
// plus "ShellScreens", which makes each screen over fakes, and "Navigation",
// the router and the signed-in shell over fakes. The design's timers run on
// ShellScreens' manual clock.

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "tests/fakes/shell/shell_navigation.h"
#include "tests/fakes/shell/shell_screens.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class ShellQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        // The design's timers on the screens' manual clock, the views'
        // addresses into the screens' record.
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&screens_.clock(), [](kavru::Clock*) {}); });
        }
        if (!registry.isRegistered<kavru::UrlOpener>()) {
            registry.registerLazySingleton<kavru::UrlOpener>(
                [this] { return std::shared_ptr<kavru::UrlOpener>(&screens_.opener(), [](kavru::UrlOpener*) {}); });
        }
        kavru::test::configureAreasQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("ShellScreens"), &screens_);
        engine->rootContext()->setContextProperty(QStringLiteral("Navigation"), &navigation_);
    }

private:
    kavru::shell::test::ShellScreens screens_;
    kavru::shell::test::ShellNavigation navigation_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_shell_qml_tests, ShellQuickTestSetup)

#include "main.moc"
