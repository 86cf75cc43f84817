// Qt Quick Test runner of the call screens: the program's engine set-up
// plus "CallScreensFixture", which makes their facades over a call the test
// publishes, on a manual clock.

#include "app/qml_engine_setup.h"
#include "tests/fakes/calls/call_screens_fixture.h"
#include "tests/support/area_qml.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class CallsQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::test::configureAreasQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("CallScreensFixture"), &fixture_);
    }

private:
    kavru::calls::test::CallScreensFixture fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_calls_qml_tests, CallsQuickTestSetup)

#include "main.moc"
