// Qt Quick Test runner of the groups screens: the program's engine set-up on
// a manual clock, with the area's ports bound to fakes ("GroupsTest").

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/groups/groups_testbed.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class GroupsQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        if (!testbed_) testbed_ = std::make_unique<kavru::groups::test::GroupsTestbed>(registry);
        kavru::configureQmlEngine(*engine);
        auto* theme = engine->singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        testbed_->attach(*theme);
        engine->rootContext()->setContextProperty(QStringLiteral("GroupsTest"), testbed_.get());
    }

private:
    kavru::ManualClock clock_{0};
    std::unique_ptr<kavru::groups::test::GroupsTestbed> testbed_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_groups_qml_tests, GroupsQuickTestSetup)

#include "main.moc"
