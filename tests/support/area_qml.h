#pragma once

// The program's engine set-up for the Qt Quick tests and the gallery, which
// draw the views over fakes instead of the composed program: first every
// area's QML module in the process registry, as each area's
// `register<Area>` adds it in the program and in the program's order (the
// composition test holds the two lists equal), then `configureQmlEngine`.

// moc reads no further than this: the async headers below are beyond it.
#ifndef Q_MOC_RUN
#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "features/account/account_module.h"
#include "features/account/block_actions.h"
#include "features/chat/chat_module.h"
#include "features/conversations/conversations_module.h"
#include "features/forwarding/forwarding_actions.h"
#include "features/forwarding/forwarding_module.h"
#include "features/groups/groups_module.h"
#include "features/media_views/media_views_module.h"
#include "features/shell/shell_module.h"
#include "shared/design/qml_modules.h"
#include "shared/emoji/emoji_catalogue.h"
#include "shared/emoji/emoji_module.h"
#include "shared/thread/thread_module.h"

#include <QQmlEngine>

#include <memory>

namespace kavru::test {

inline void addAreaQmlModules(ServiceRegistry& registry) {
    if (registry.isRegistered<QmlModules>()) return;
    registry.registerLazySingleton<QmlModules>([] { return std::make_unique<QmlModules>(); });
    shell::addShellQmlModule(registry);
    account::addAccountQmlModule(registry);
    forwarding::addForwardingQmlModule(registry);
    media_views::addMediaViewsQmlModule(registry);
    groups::addGroupsQmlModule(registry);
    // The one catalogue, unless a test brought its own.
    if (registry.isRegistered<emoji::EmojiCatalogueStore>()) {
        emoji::addEmojiQmlModule(registry);
    } else {
        emoji::registerEmoji(registry);
    }
    thread::addThreadQmlModule(registry);
    conversations::addConversationsQmlModule(registry);
    chat::addChatQmlModule(registry);
}

// A block in the views' tests ends no call.
class AreaQmlNoCalls final : public account::CallsWithPeople {
public:
    void endCallWith(const QString&) override {}
};

// The doors' services the program's account and forwarding areas register
// (the block verbs, the forwarding entry points), over the fakes a test
// registered; each is made when a view first uses it. A test may bring its
// own.
inline void addAreaDoors(ServiceRegistry& registry) {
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

inline void configureAreasQmlEngine(QQmlEngine& engine) {
    addAreaQmlModules(serviceRegistry());
    addAreaDoors(serviceRegistry());
    configureQmlEngine(engine);
}

}  // namespace kavru::test
#endif
