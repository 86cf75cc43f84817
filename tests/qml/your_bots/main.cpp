// Qt Quick Test runner of the bots page: the program's engine set-up plus
// "YourBotsScreens", which makes the page's facade over fakes.

#include "app/qml_engine_setup.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/your_bots/your_bots_screens.h"
#include "tests/support/area_qml.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class YourBotsQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::test::configureAreasQmlEngine(*engine);
        auto* theme = engine->singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        screens_ = std::make_unique<kavru::your_bots::test::YourBotsScreens>(*theme);
        engine->rootContext()->setContextProperty(QStringLiteral("YourBotsScreens"), screens_.get());
    }

private:
    std::unique_ptr<kavru::your_bots::test::YourBotsScreens> screens_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_your_bots_qml_tests, YourBotsQuickTestSetup)

#include "main.moc"
