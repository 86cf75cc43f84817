// Qt Quick Test runner of the shell's screens: the program's engine set-up
// plus "ShellScreens", which makes each screen over fakes.

#include "app/qml_engine_setup.h"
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
    }

private:
    kavru::shell::test::ShellScreens screens_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_shell_qml_tests, ShellQuickTestSetup)

#include "main.moc"
