// Qt Quick Test runner of the "What's new" sheet over the shell: the
// program's engine set-up on a manual clock, with the notes' holder over
// fakes ("WhatsNewTest").

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "tests/support/area_qml.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "tests/fakes/whats_new/whats_new_testbed.h"
#endif

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

class WhatsNewQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        if (!testbed_) testbed_ = std::make_unique<kavru::whats_new::test::WhatsNewTestbed>();
        kavru::test::configureAreasQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("WhatsNewTest"), testbed_.get());
    }

private:
    kavru::ManualClock clock_{0};
    std::unique_ptr<kavru::whats_new::test::WhatsNewTestbed> testbed_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_whats_new_qml_tests, WhatsNewQuickTestSetup)

#include "main.moc"
