#pragma once

// The groups area over fakes, for the Qt Quick tests and the gallery: the
// fakes registered as the ports in a registry, facades made on request, and
// the fakes' records and scripts reachable from QML ("GroupsTest").

#include "base/registry/service_registry.h"
#include "base/state/state_holder.h"
#include "core/social/presence_stores.h"
#include "features/groups/friends_state.h"
#include "features/groups/groups_facades.h"
#include "features/groups/groups_module.h"
#include "tests/fakes/groups/groups_fakes.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

namespace kavru::groups::test {

class ScriptedFriends final : public Cubit<FriendsState> {
public:
    ScriptedFriends() : Cubit(FriendsState{}) {}
    void set(FriendsState next) { emitState(std::move(next)); }
};

template <class T>
void registerInstance(ServiceRegistry& registry, T& instance) {
    if (registry.isRegistered<T>()) return;
    registry.registerLazySingleton<T>([&instance] { return std::shared_ptr<T>(&instance, [](T*) {}); });
}

class GroupsTestbed final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList clipboard READ clipboard NOTIFY changed)

public:
    // Registers the fakes (where nothing else is registered yet); call
    // before the QML types are registered.
    explicit GroupsTestbed(ServiceRegistry& registry, QObject* parent = nullptr)
        : QObject(parent), registry_(registry) {
        registerInstance<FriendsReader>(registry, reader);
        registerInstance<conversation::UserLookup>(registry, users);
        registerInstance<GroupCreator>(registry, creator);
        registerInstance<GroupInfoServices>(registry, services);
        registerInstance<TextClipboard>(registry, clipboardFake);
        registerInstance<GroupPictures>(registry, pictures);
        registerInstance<ConversationListRefresh>(registry, list);
        registerInstance<GroupsNavigator>(registry, navigator);
        registerInstance<FriendsHolder>(registry, friends);
        registerInstance<social::FriendPresenceStore>(registry, presence);
        reset();
    }

    // Once the QML types are registered (they need the theme).
    void attach(ThemeController& theme) {
        theme_ = &theme;
        // Over what the registry holds, as the program makes them.
        ServiceRegistry& r = registry_;
        screens_ = std::make_unique<GroupsScreens>(
            GroupsScreens::Collaborators{r.get<GroupCreator>(), r.get<FriendsReader>(),
                                         r.get<social::FriendPresenceStore>(), r.get<conversation::UserLookup>(),
                                         r.get<GroupInfoServices>(), r.get<TextClipboard>(), r.get<GroupPictures>(),
                                         r.get<ConversationListRefresh>(), r.get<GroupsNavigator>()},
            theme);
        QQmlEngine::setObjectOwnership(screens_.get(), QQmlEngine::CppOwnership);
    }

    Q_INVOKABLE void reset() {
        reader.rows = {friendRow(QStringLiteral("u-ana"), QStringLiteral("ana")),
                       friendRow(QStringLiteral("u-bo"), QStringLiteral("bo")),
                       friendRow(QStringLiteral("u-cem"), QStringLiteral("cem"))};
        users.users.clear();
        users.add(QStringLiteral("u-dia"), QStringLiteral("dia"));
        users.add(QStringLiteral("u-bot"), QStringLiteral("helperbot"), true);
        users.gate.open();
        creator.calls.clear();
        creator.failure = nullptr;
        creator.gate.open();
        services.own = QStringLiteral("me");
        services.storedName = QStringLiteral("Hikers");
        services.members = {member(QStringLiteral("me"), QStringLiteral("admin"), QStringLiteral("me")),
                            member(QStringLiteral("u-bo"), QStringLiteral("member"), QStringLiteral("bo")),
                            member(QStringLiteral("u-cy"), QStringLiteral("moderator"), QStringLiteral("cy"))};
        services.failures.clear();
        services.memberReads = 0;
        services.renames.clear();
        services.adds.clear();
        services.removed.clear();
        services.leftAs.clear();
        services.gate.open();
        clipboardFake.texts.clear();
        navigator.opened.clear();
        navigator.pops = 0;
        navigator.createPushes = 0;
        navigator.cards.clear();
        pictures.uploads = 0;
        pictures.removals = 0;
        setFriendIds({});
        presence.clear();
    }

    Q_INVOKABLE QObject* groupInfo(const QString& conversationId) {
        auto facade = screens_->groupInfo(conversationId, [this] { ++navigator.pops; });
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::JavaScriptOwnership);
        return facade.release();
    }
    // The screens the window's doors hand to the views.
    Q_INVOKABLE QObject* screens() { return screens_.get(); }
    Q_INVOKABLE QObject* createGroupPage() {
        auto facade = screens_->createGroupPage();
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::JavaScriptOwnership);
        return facade.release();
    }
    Q_INVOKABLE QObject* picker(const QStringList& alreadyMemberIds) {
        auto facade = FriendPickers(reader, presence, users, *theme_).make(alreadyMemberIds);
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::JavaScriptOwnership);
        return facade.release();
    }
    // The pickers of the flows that let the user choose people.
    Q_INVOKABLE QObject* friendsPicker(const QStringList& alreadyMemberIds) { return picker(alreadyMemberIds); }

    // Scripts.
    Q_INVOKABLE void setOwn(const QString& id) { services.own = id; }
    Q_INVOKABLE void setStoredName(const QString& name) { services.storedName = name; }
    Q_INVOKABLE void failVerb(const QString& verb, const QString& code) {
        services.failures[verb] = code.isEmpty() ? std::make_exception_ptr(std::runtime_error("failed"))
                                                 : refusal(code.toLatin1().constData());
    }
    Q_INVOKABLE void failCreate(const QString& code) {
        creator.failure = code.isEmpty() ? std::make_exception_ptr(std::runtime_error("failed"))
                                         : refusal(code.toLatin1().constData());
    }
    Q_INVOKABLE void holdServices(bool held) { held ? services.gate.close() : services.gate.open(); }
    Q_INVOKABLE void holdCreate(bool held) { held ? creator.gate.close() : creator.gate.open(); }
    Q_INVOKABLE void setFriendIds(const QStringList& ids) {
        FriendsState state;
        for (const QString& id : ids) state.friends.push_back(friendRow(id, id));
        state.friendsLoaded = true;
        state.requestsLoaded = true;
        friends.set(std::move(state));
    }
    Q_INVOKABLE void reportPresence(const QString& id, const QString& state) {
        test::reportPresence(presence, id, state);
    }

    // Records.
    QStringList clipboard() const { return clipboardFake.texts; }
    Q_INVOKABLE QStringList leftAs() const { return services.leftAs; }
    Q_INVOKABLE QStringList removed() const { return services.removed; }
    Q_INVOKABLE int loads() const { return services.memberReads; }
    Q_INVOKABLE QStringList lastAdd() const { return services.adds.empty() ? QStringList() : services.adds.back(); }
    Q_INVOKABLE int addCount() const { return static_cast<int>(services.adds.size()); }
    Q_INVOKABLE QStringList renames() const {
        QStringList out;
        for (const auto& r : services.renames) out.append(r.second);
        return out;
    }
    Q_INVOKABLE int createCount() const { return static_cast<int>(creator.calls.size()); }
    Q_INVOKABLE QStringList lastCreateIds() const {
        return creator.calls.empty() ? QStringList() : creator.calls.back().first;
    }
    Q_INVOKABLE QString lastCreateName() const {
        return creator.calls.empty() ? QString() : creator.calls.back().second;
    }
    Q_INVOKABLE QStringList opened() const {
        QStringList out;
        for (const auto& o : navigator.opened) out.append(o.first + (o.second ? QStringLiteral(":page") : QString()));
        return out;
    }
    Q_INVOKABLE int pops() const { return navigator.pops; }
    Q_INVOKABLE QStringList cards() const { return navigator.cards; }
    Q_INVOKABLE int createPushes() const { return navigator.createPushes; }
    Q_INVOKABLE int pictureUploads() const { return pictures.uploads; }

    FakeFriendsReader reader;
    FakeUserLookup users;
    FakeGroupCreator creator;
    FakeGroupInfoServices services;
    FakeClipboard clipboardFake;
    FakePictures pictures;
    FakeListRefresh list;
    FakeNavigator navigator;
    ScriptedFriends friends;
    social::FriendPresenceStore presence;

signals:
    void changed();

private:
    ServiceRegistry& registry_;
    ThemeController* theme_ = nullptr;
    std::unique_ptr<GroupsScreens> screens_;
};

}  // namespace kavru::groups::test
