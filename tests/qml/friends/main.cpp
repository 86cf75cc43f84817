// Qt Quick Test runner of the friends page: the program's engine set-up on a
// manual clock, with the page's holder over fakes ("FriendsTest").

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "shared/theme/theme_controller.h"
#include "tests/support/area_qml.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "tests/fakes/friends/friends_testbed.h"
#endif

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

class FriendsQuickTestSetup : public QObject {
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
        if (!testbed_) testbed_ = std::make_unique<kavru::friends::test::FriendsTestbed>(*theme);
        engine->rootContext()->setContextProperty(QStringLiteral("FriendsTest"), testbed_.get());
    }

private:
    kavru::ManualClock clock_{0};
    std::unique_ptr<kavru::friends::test::FriendsTestbed> testbed_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_friends_qml_tests, FriendsQuickTestSetup)

#include "main.moc"
