// Qt Quick Test runner of the account screens: the program's engine set-up
// on a manual clock, plus "AccountScreens", which makes each screen over
// fakes.

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "core/settings/language_prefs.h"
#include "platform/keychain/memory_keychain_store.h"
#include "shared/theme/theme_controller.h"
#include "features/account/account_stage.h"
#include "tests/fakes/account/account_screens.h"
#include "tests/fakes/account/profile_screens.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// The keychain's items as the tests read them.
class StoredItems : public QObject {
    Q_OBJECT
public:
    explicit StoredItems(kavru::MemoryKeychainStore& store) : store_(store) {}
    Q_INVOKABLE QString item(const QString& key) const { return store_.get(key).value_or(QString()); }

private:
    kavru::MemoryKeychainStore& store_;
};

class AccountQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        if (!registry.isRegistered<kavru::account::Blocks>()) {
            registry.registerLazySingleton<kavru::account::Blocks>(
                [this] { return std::shared_ptr<kavru::account::Blocks>(&blocks_, [](kavru::account::Blocks*) {}); });
        }
        kavru::test::configureAreasQmlEngine(*engine);
        auto* theme = engine->singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        // The stage's toggle stores its choice in the keychain the tests read.
        stage_ = std::make_unique<kavru::account::AccountStage>(*theme, modes_);
        screens_ = std::make_unique<kavru::account::test::AccountScreens>(*theme, clock_, &blocks_, stage_.get());
        engine->rootContext()->setContextProperty(QStringLiteral("AccountScreens"), screens_.get());
        engine->rootContext()->setContextProperty(QStringLiteral("StoredItems"), &stored_);
        profiles_ = std::make_unique<kavru::account::test::ProfileScreens>(*theme);
        engine->rootContext()->setContextProperty(QStringLiteral("ProfileScreens"), profiles_.get());
    }

private:
    kavru::ManualClock clock_{0};
    kavru::MemoryKeychainStore keychain_;
    StoredItems stored_{keychain_};
    kavru::ThemeModeService modes_{keychain_};
    std::unique_ptr<kavru::account::AccountStage> stage_;
    kavru::account::test::FakeBlocks blocks_;
    std::unique_ptr<kavru::account::test::AccountScreens> screens_;
    std::unique_ptr<kavru::account::test::ProfileScreens> profiles_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_account_qml_tests, AccountQuickTestSetup)

#include "main.moc"
