// Qt Quick Test runner of forwarding, reports and feedback: the program's
// engine set-up on a manual clock, with the forwarding ports faked and
// "ForwardingScene" to fill and read them.

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "tests/fakes/forwarding/forwarding_scene.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class ForwardingQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        scene_.registerIn(registry);
        kavru::test::configureAreasQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("ForwardingScene"), &scene_);
    }

private:
    kavru::ManualClock clock_{0};
    kavru::forwarding::test::ForwardingScene scene_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_forwarding_qml_tests, ForwardingQuickTestSetup)

#include "main.moc"
