// Qt Quick Test runner of the conversation screens: the program's engine
// set-up over a fake router stack, a fake block list and a scripted user
// service, plus "ConversationScreens", which makes each screen over fakes.

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/conversations/conversation_screens.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

using namespace kavru;

class ConversationsQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        ServiceRegistry& registry = serviceRegistry();
        if (!registry.isRegistered<conversations::ConversationNavigation>()) {
            registry.registerLazySingleton<conversations::ConversationNavigation>(
                [this] { return std::shared_ptr<conversations::ConversationNavigation>(&navigation_, [](auto*) {}); });
            registry.registerLazySingleton<account::Blocks>(
                [this] { return std::shared_ptr<account::Blocks>(&blocks_, [](auto*) {}); });
            registry.registerLazySingleton<conversations::UserLookup>(
                [this] { return std::shared_ptr<conversations::UserLookup>(&users_, [](auto*) {}); });
        }
        configureQmlEngine(*engine);
        auto* theme = engine->singletonInstance<ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        if (!screens_)
            screens_ = std::make_unique<conversations::test::ConversationScreens>(*theme, navigation_, &blocks_);
        engine->rootContext()->setContextProperty(QStringLiteral("ConversationScreens"), screens_.get());
    }

private:
    conversations::test::FakeNavigation navigation_;
    account::test::FakeBlocks blocks_;
    conversations::test::ScriptedUserLookup users_;
    std::unique_ptr<conversations::test::ConversationScreens> screens_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_conversations_qml_tests, ConversationsQuickTestSetup)

#include "main.moc"
