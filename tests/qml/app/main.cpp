// Qt Quick Test runner of the program's own pages: the engine set-up plus
// "AppScreens", which makes the update card and page over a scripted host.

#include "app/qml_engine_setup.h"
#include "tests/fakes/app/app_screens.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class AppQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::configureQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("AppScreens"), &screens_);
    }

private:
    kavru::test::AppScreens screens_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_app_qml_tests, AppQuickTestSetup)

#include "main.moc"
