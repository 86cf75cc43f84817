// Qt Quick Test runner of the thread's views: the program's engine set-up
// over fake media and link targets on a manual clock, plus "ThreadTestbed",
// which makes rows and drives the fakes.

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "tests/fakes/thread/thread_testbed.h"

#include <QQmlEngine>
#include <QtQuickTest>

namespace {

using ThreadTestbed = kavru::thread::test::ThreadTestbed;

class ThreadQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        testbed_.registerIn(kavru::serviceRegistry());
        kavru::test::configureAreasQmlEngine(*engine);
        qmlRegisterSingletonInstance("KavruTest", 1, 0, "ThreadTestbed", &testbed_);
    }

private:
    ThreadTestbed testbed_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(kavru_thread_qml_tests, ThreadQuickTestSetup)

#include "main.moc"
