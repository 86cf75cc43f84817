// Qt Quick Test runner of calls placed from the conversation screens on a
// device that can encrypt call frames: the program's engine set-up with the
// call checks over a stored database, a recording call controller, a fake
// router stack and a fake block list ("CallScene").

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "core/storage/app_database.h"
#include "features/conversations/conversation_calls.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/conversations/conversation_fakes.h"
#include "tests/fakes/conversations/registered_verbs.h"
#include "shared/theme/theme_controller.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>
#include <vector>

using namespace kavru;
using conversations::test::RecordingCallBloc;
using conversations::test::runToEnd;

class CallScene : public QObject {
    Q_OBJECT
public:
    CallScene() {
        storage::AppDatabaseOptions options;
        options.folder = dir_.filePath(QStringLiteral("data"));
        db = std::make_unique<storage::AppDatabase>(clock_, keychain_, QStringList{}, options);
        runToEnd(db->open());
    }

    // A stored conversation: "direct" with the peer and its name, or "group".
    Q_INVOKABLE void store(const QString& id, const QString& type, const QString& peerId, const QString& name) {
        auto row = storage::ConversationsCompanion::insert(id, peerId);
        row.convType = type;
        if (!name.isEmpty()) row.participantName = std::optional<QString>(name);
        runToEnd(db->insertConversationIfAbsent(row));
    }
    // The calls placed, as "conversation peer name video|voice".
    Q_INVOKABLE QStringList placed() const {
        QStringList out;
        for (const auto& c : calls.placed())
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(c.conversationId, c.peerUserId, c.peerName.value_or(QStringLiteral("-")),
                            c.video ? QStringLiteral("video") : QStringLiteral("voice"));
        return out;
    }
    Q_INVOKABLE QStringList locations() const { return navigation.stack; }
    Q_INVOKABLE void inACall(bool active) {
        calls.showState(active ? calls::CallState::active : calls::CallState::idle);
    }
    // The verbs a header drawn alone is handed, as its screen's facade would.
    Q_INVOKABLE QObject* headerVerbs() {
        if (!verbs) verbs = conversations::test::registeredConversationVerbs(*theme);
        return verbs.get();
    }
    Q_INVOKABLE void reset() {
        calls.forgetPlaced();
        calls.showState(calls::CallState::idle);
        navigation.stack = {QStringLiteral("/home")};
    }

    conversations::FrameEncryption encryption{true};
    RecordingCallBloc calls;
    conversations::test::FakeSession session;
    account::test::FakeBlocks blocks;
    conversations::test::FakeNavigation navigation;
    std::unique_ptr<storage::AppDatabase> db;
    ThemeController* theme = nullptr;
    std::unique_ptr<conversations::ConversationVerbs> verbs;

private:
    QTemporaryDir dir_;
    ManualClock clock_{1'700'000'000'000};
    MemoryKeychainStore keychain_;
};

class ConversationCallsQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        ServiceRegistry& registry = serviceRegistry();
        if (!scene_) {
            scene_ = std::make_unique<CallScene>();
            CallScene* scene = scene_.get();
            registry.registerLazySingleton<conversations::ConversationNavigation>([scene] {
                return std::shared_ptr<conversations::ConversationNavigation>(&scene->navigation, [](auto*) {});
            });
            registry.registerLazySingleton<account::Blocks>(
                [scene] { return std::shared_ptr<account::Blocks>(&scene->blocks, [](auto*) {}); });
            registry.registerLazySingleton<conversations::FrameEncryption>(
                [scene] { return std::shared_ptr<conversations::FrameEncryption>(&scene->encryption, [](auto*) {}); });
            registry.registerLazySingleton<conversations::ConversationCalls>([scene] {
                return std::make_shared<conversations::ConversationCalls>(
                    scene->encryption, scene->calls, scene->session, *scene->db, scene->blocks, scene->navigation);
            });
            registry.registerAlias<conversations::CallPlacing, conversations::ConversationCalls>();
        }
        kavru::test::configureAreasQmlEngine(*engine);
        scene_->theme = engine->singletonInstance<ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        engine->rootContext()->setContextProperty(QStringLiteral("CallScene"), scene_.get());
    }

private:
    std::unique_ptr<CallScene> scene_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_conversation_calls_qml_tests, ConversationCallsQuickTestSetup)

#include "main.moc"
