#pragma once

// The program's engine set-up for the Qt Quick tests and the gallery, which
// draw the views over fakes instead of the composed program: first every
// area's QML module in the process registry, as each area's
// `register<Area>` adds it in the program and in the program's order (the
// composition test holds the two lists equal), then `configureQmlEngine`.
// The thread's and the emoji picker's types are made over what the test
// registered: views drawn without attachment media or link targets get
// ones that hold and open nothing, without emoji preferences the picker
// leaves them out (the program always has them), and without a clock they
// read the system's; without faces they know nobody.

// moc reads no further than this: the async headers below are beyond it.
#ifndef Q_MOC_RUN
#include "app/qml_engine_setup.h"
#include "base/time/clock.h"
#include "base/registry/service_registry.h"
#include "features/account/account_module.h"
#include "features/account/block_actions.h"
#include "features/calls/calls_module.h"
#include "features/channel/channel_module.h"
#include "features/secret_channel/secret_channel_module.h"
#include "features/chat/chat_module.h"
#include "features/conversations/conversation_calls.h"
#include "features/conversations/conversations_module.h"
#include "features/conversations/conversations_ports.h"
#include "features/forwarding/forwarding_actions.h"
#include "features/forwarding/forwarding_module.h"
#include "features/friends/friends_module.h"
#include "features/groups/friends_state.h"
#include "features/groups/groups_module.h"
#include "core/social/presence_stores.h"
#include "features/media_views/media_views_module.h"
#include "features/settings/settings_module.h"
#include "features/servers/servers_module.h"
#include "features/your_bots/your_bots_module.h"
#include "features/whats_new/whats_new_module.h"
#include "features/voice/voice_module.h"
#include "features/shell/shell_module.h"
#include "platform/url/url_opener.h"
#include "shared/design/qml_modules.h"
#include "shared/emoji/emoji_catalogue.h"
#include "shared/design/design_qml_types.h"
#include "shared/emoji/emoji_module.h"
#include "shared/emoji/emoji_qml_types.h"
#include "shared/thread/thread_module.h"
#include "shared/thread/thread_qml_types.h"
#include "shared/thread/thread_services.h"
#include "core/settings/other_prefs.h"
#include "tests/fakes/design/no_faces.h"
#include "tests/fakes/thread/no_thread_media.h"

#include <QQmlEngine>

#include <memory>

namespace kavru::test {

template <class T>
T* registeredOrNone(ServiceRegistry& registry) {
    return registry.isRegistered<T>() ? &registry.get<T>() : nullptr;
}

inline void addEmojiViewsQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Emoji"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        static auto* services =
                                            new emoji::EmojiServices(r.get<emoji::EmojiCatalogueStore>(),
                                                                     registeredOrNone<EmojiPrefsService>(r));
                                        emoji::registerEmojiQmlTypes(design, *services);
                                    }});
}

inline void addThreadViewsQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Thread"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        static thread::test::NoAttachmentMedia noMedia;
                                        static thread::test::NoLinkTargets noLinks;
                                        auto* media = registeredOrNone<thread::AttachmentMedia>(r);
                                        auto* links = registeredOrNone<thread::LinkTargets>(r);
                                        static auto* services = new thread::ThreadServices(
                                            r.isRegistered<Clock>() ? r.get<Clock>() : Clock::system(),
                                            media ? *media : noMedia, links ? *links : noLinks);
                                        thread::registerThreadQmlTypes(design, *services);
                                    }});
}

inline void addAreaQmlModules(ServiceRegistry& registry) {
    if (registry.isRegistered<QmlModules>()) return;
    registry.registerLazySingleton<QmlModules>([] { return std::make_unique<QmlModules>(); });
    shell::addShellQmlModule(registry);
    account::addAccountQmlModule(registry);
    settings::addSettingsQmlModule(registry);
    forwarding::addForwardingQmlModule(registry);
    media_views::addMediaViewsQmlModule(registry);
    groups::addGroupsQmlModule(registry);
    // The one catalogue, unless a test brought its own.
    if (!registry.isRegistered<emoji::EmojiCatalogueStore>()) {
        registry.registerLazySingleton<emoji::BundledEmojiAsset>(
            [] { return std::make_unique<emoji::BundledEmojiAsset>(); });
        registry.registerLazySingleton<emoji::EmojiCatalogueStore>([](ServiceRegistry& r) {
            return std::make_unique<emoji::EmojiCatalogueStore>(r.get<emoji::BundledEmojiAsset>());
        });
    }
    addEmojiViewsQmlModule(registry);
    addThreadViewsQmlModule(registry);
    conversations::addConversationsQmlModule(registry);
    chat::addChatQmlModule(registry);
    friends::addFriendsQmlModule(registry);
    servers::addServersQmlModule(registry);
    channel::addChannelQmlModule(registry);
    secret_channel::addSecretChannelQmlModule(registry);
    your_bots::addYourBotsQmlModule(registry);
    whats_new::addWhatsNewQmlModule(registry);
    calls::addCallsQmlModule(registry);
    voice::addVoiceQmlModule(registry);
}

// A block in the views' tests ends no call.
class AreaQmlNoCalls final : public account::CallsWithPeople {
public:
    void endCallWith(const QString&) override {}
};

// The conversation verbs' collaborators for views drawn without them: nobody
// is blocked, a call is refused as on a device that cannot encrypt frames,
// and the verbs that open pages open nothing.
class AreaQmlNoBlocks final : public account::Blocks {
public:
    bool isBlocked(const QString&) const override { return false; }
    std::vector<social::BlockedPerson> people() const override { return {}; }
    Subscription watch(std::function<void()>) override { return {}; }
    QCoro::Task<> block(QString, std::optional<QString>) override { co_return; }
    QCoro::Task<> unblock(QString) override { co_return; }
    QCoro::Task<> refresh() override { co_return; }
};

class AreaQmlNoCallPlacing final : public conversations::CallPlacing {
public:
    QCoro::Task<std::optional<conversations::CallRefusal>> place(QString, bool, QPointer<QObject>) override {
        co_return conversations::CallRefusal::cannotEncrypt;
    }
};

class AreaQmlNoNavigation final : public conversations::ConversationNavigation, public conversations::GroupCreation {
public:
    void push(const QString&) override {}
    void go(const QString&) override {}
    bool pop() override { return false; }
    QString topLocation() const override { return {}; }
    void showUserProfile(const QString&, bool) override {}
    void openCreateGroup() override {}
};

// The doors' services the program's account and forwarding areas register
// (the block verbs, the forwarding entry points), over the fakes a test
// registered; each is made when a view first uses it. A test may bring its
// own.
inline void addAreaDoors(ServiceRegistry& registry) {
    if (!registry.isRegistered<account::Blocks>())
        registry.registerLazySingleton<account::Blocks>([] { return std::make_unique<AreaQmlNoBlocks>(); });
    if (!registry.isRegistered<conversations::FrameEncryption>())
        registry.registerLazySingleton<conversations::FrameEncryption>(
            [] { return std::make_unique<conversations::FrameEncryption>(false); });
    if (!registry.isRegistered<conversations::CallPlacing>())
        registry.registerLazySingleton<conversations::CallPlacing>(
            [] { return std::make_unique<AreaQmlNoCallPlacing>(); });
    if (!registry.isRegistered<conversations::ConversationNavigation>())
        registry.registerLazySingleton<conversations::ConversationNavigation>(
            [] { return std::make_unique<AreaQmlNoNavigation>(); });
    if (!registry.isRegistered<conversations::GroupCreation>())
        registry.registerLazySingleton<conversations::GroupCreation>(
            [] { return std::make_unique<AreaQmlNoNavigation>(); });
    if (!registry.isRegistered<account::CallsWithPeople>())
        registry.registerLazySingleton<account::CallsWithPeople>([] { return std::make_unique<AreaQmlNoCalls>(); });
    if (!registry.isRegistered<account::BlockActions>()) {
        registry.registerLazySingleton<account::BlockActions>([](ServiceRegistry& r) {
            return std::make_unique<account::BlockActions>(r.get<account::Blocks>(), programTheme(),
                                                           r.get<account::CallsWithPeople>());
        });
    }
    if (!registry.isRegistered<forwarding::ForwardingActions>()) {
        registry.registerLazySingleton<forwarding::ForwardingActions>([](ServiceRegistry& r) {
            return std::make_unique<forwarding::ForwardingActions>(
                r.get<forwarding::ForwardSends>(), r.get<forwarding::ForwardDownloads>(),
                r.get<forwarding::ForwardReads>(), r.get<forwarding::StoredMessages>(),
                r.get<forwarding::ReportSending>(), r.get<forwarding::FeedbackSending>(), r.get<account::Blocks>(),
                programTheme());
        });
    }
}

// What the design's views run on (the program's start reads them from the
// process registry): the system's clock and faces that know nobody (initials
// and the callers' names), unless the test brought its own.
inline void addDesignServices(ServiceRegistry& registry) {
    if (!registry.isRegistered<Clock>())
        registry.registerLazySingleton<Clock>([] { return std::shared_ptr<Clock>(&Clock::system(), [](Clock*) {}); });
    static NoFaces noFaces;
    if (!registry.isRegistered<media::FaceReads>())
        registry.registerLazySingleton<media::FaceReads>(
            [] { return std::shared_ptr<media::FaceReads>(&noFaces, [](media::FaceReads*) {}); });
    if (!registry.isRegistered<media::AvatarReads>())
        registry.registerLazySingleton<media::AvatarReads>(
            [] { return std::shared_ptr<media::AvatarReads>(&noFaces, [](media::AvatarReads*) {}); });
}

// The friends' presence the groups' views follow: nobody is a friend unless
// the test brought its own.
inline void addAreaFriends(ServiceRegistry& registry) {
    if (!registry.isRegistered<groups::FriendsHolder>())
        registry.registerLazySingleton<groups::FriendsHolder>(
            [] { return std::make_unique<groups::FriendsHolder>(groups::FriendsState{}); });
    if (!registry.isRegistered<social::FriendPresenceStore>())
        registry.registerLazySingleton<social::FriendPresenceStore>(
            [] { return std::make_unique<social::FriendPresenceStore>(); });
}

inline void configureAreasQmlEngine(QQmlEngine& engine) {
    ServiceRegistry& registry = serviceRegistry();
    // The desktop's opener, as the program's platform registers it, unless
    // a test brought its own.
    if (!registry.isRegistered<UrlOpener>())
        registry.registerLazySingleton<UrlOpener>([] { return std::make_unique<DesktopUrlOpener>(); });
    addAreaQmlModules(registry);
    addAreaDoors(registry);
    addAreaFriends(registry);
    addDesignServices(registry);
    configureQmlEngine(engine);
}

}  // namespace kavru::test
#endif
