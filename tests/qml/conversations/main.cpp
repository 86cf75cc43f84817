// Qt Quick Test runner of the conversation screens: the program's engine
// set-up over a fake router stack, a fake block list and a scripted user
// service, plus "ConversationScreens", which makes each screen over fakes.

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "base/stream/stream.h"
#include "core/media/face_reads.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/conversations/conversation_screens.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

using namespace kavru;

// What the views know of people: names, usernames and deleted accounts the
// tests set ("TestFaces").
class TestFaces : public QObject, public media::FaceReads {
    Q_OBJECT
public:
    Q_INVOKABLE void setPerson(const QString& id, const QString& name, const QString& handle) {
        names_[id] = name;
        handles_[id] = handle;
        if (!name.isEmpty()) stream(nameStreams_, id).add(name);
    }
    Q_INVOKABLE void setDeleted(const QString& id) {
        deleted_[id] = true;
        stream(deletedStreams_, id).add(true);
    }
    Q_INVOKABLE void clear() {
        names_.clear();
        handles_.clear();
        deleted_.clear();
    }

    bool knownDeleted(const QString& id) override { return deleted_.count(id) > 0; }
    // As the program's directory: the display name, else the username.
    std::optional<QString> knownName(const QString& id) override {
        const auto name = known(names_, id);
        return name ? name : known(handles_, id);
    }
    std::optional<QString> knownHandle(const QString& id) override { return known(handles_, id); }
    std::optional<QString> knownStamp(FaceKind, const QString&) override { return std::nullopt; }
    Subscription watchName(const QString& id, std::function<void(QString)> f) override {
        return stream(nameStreams_, id).listen(std::move(f));
    }
    Subscription watchStamp(FaceKind, const QString&, std::function<void(std::optional<QString>)>) override {
        return {};
    }
    Subscription watchDeleted(const QString& id, std::function<void(bool)> f) override {
        return stream(deletedStreams_, id).listen(std::move(f));
    }
    QCoro::Task<bool> isDeleted(QString id) override { co_return knownDeleted(id); }

private:
    static std::optional<QString> known(const std::map<QString, QString>& map, const QString& id) {
        const auto it = map.find(id);
        return it == map.end() || it->second.isEmpty() ? std::nullopt : std::optional<QString>(it->second);
    }
    template <class T>
    static Stream<T>& stream(std::map<QString, std::unique_ptr<Stream<T>>>& map, const QString& id) {
        auto& slot = map[id];
        if (!slot) slot = std::make_unique<Stream<T>>();
        return *slot;
    }

    std::map<QString, QString> names_;
    std::map<QString, QString> handles_;
    std::map<QString, bool> deleted_;
    std::map<QString, std::unique_ptr<Stream<QString>>> nameStreams_;
    std::map<QString, std::unique_ptr<Stream<bool>>> deletedStreams_;
};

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
            registry.registerLazySingleton<media::FaceReads>(
                [this] { return std::shared_ptr<media::FaceReads>(&faces_, [](auto*) {}); });
        }
        kavru::test::configureAreasQmlEngine(*engine);
        auto* theme = engine->singletonInstance<ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        if (!screens_)
            screens_ = std::make_unique<conversations::test::ConversationScreens>(*theme, navigation_, &blocks_);
        engine->rootContext()->setContextProperty(QStringLiteral("ConversationScreens"), screens_.get());
        engine->rootContext()->setContextProperty(QStringLiteral("TestFaces"), &faces_);
    }

private:
    TestFaces faces_;
    conversations::test::FakeNavigation navigation_;
    account::test::FakeBlocks blocks_;
    std::unique_ptr<conversations::test::ConversationScreens> screens_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_conversations_qml_tests, ConversationsQuickTestSetup)

#include "main.moc"
