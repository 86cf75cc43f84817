// Qt Quick Test runner of the shell's screens: the program's engine set-up
// plus "ShellScreens", which makes each screen over fakes, and "Navigation",
// the router and the signed-in shell over fakes.

#include "app/qml_engine_setup.h"
#include "tests/fakes/shell/shell_navigation.h"
#include "tests/fakes/shell/shell_screens.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class ShellQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::configureQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("ShellScreens"), &screens_);
        engine->rootContext()->setContextProperty(QStringLiteral("Navigation"), &navigation_);
    }

private:
    kavru::shell::test::ShellScreens screens_;
    kavru::shell::test::ShellNavigation navigation_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_shell_qml_tests, ShellQuickTestSetup)

#include "main.moc"
