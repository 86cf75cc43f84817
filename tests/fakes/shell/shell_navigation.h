#pragma once

// The router, the signed-in shell and the call overlays over fakes, for
// the views' tests and the gallery: a fresh world per reset(), driven from
// QML (sign in and out, navigate, badges, servers, calls, voice room).

#include "features/shell/call_overlays.h"
#include "features/shell/command_menu.h"
#include "features/shell/content_panes.h"
#include "features/shell/route_facades.h"
#include "features/shell/router.h"
#include "features/shell/shell_routes.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/fakes/shell/fake_shell_sources.h"
#endif

#include <QObject>

#include <memory>

namespace kavru::shell::test {

class ShellNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* router READ router NOTIFY worldChanged)
    Q_PROPERTY(QObject* voiceBarHost READ voiceBarHost NOTIFY worldChanged)
    Q_PROPERTY(QObject* incomingCalls READ incomingCalls NOTIFY worldChanged)
    Q_PROPERTY(QString topLocation READ topLocation NOTIFY changed)
    Q_PROPERTY(int serverLoads READ serverLoads NOTIFY changed)
    Q_PROPERTY(QObject* contentPanes READ contentPanes CONSTANT)

public:
    explicit ShellNavigation(QObject* parent = nullptr) : QObject(parent) { reset(); }

    QObject* router() { return world_->facade.get(); }
    QObject* voiceBarHost() { return world_->voiceBarHost.get(); }
    QObject* incomingCalls() { return world_->observer.get(); }
    QString topLocation() const { return world_->router->topLocation(); }
    int serverLoads() const { return world_->sources.loads; }
    QObject* contentPanes() { return &panes_; }
    Q_INVOKABLE bool showsConversation(const QString& id) const { return panes_.showsConversation(id); }
    Q_INVOKABLE bool showsChannel(const QString& id) const { return panes_.showsChannel(id); }

    Q_INVOKABLE void reset() {
        world_.reset();
        world_ = std::make_unique<World>();
        world_->voice.markQml = voiceMarkQml_;
        world_->voice.stripQml = voiceStripQml_;
        connect(world_->router.get(), &Router::changed, this, &ShellNavigation::changed);
        emit worldChanged();
        emit changed();
    }
    Q_INVOKABLE void signIn(const QString& userId, const QString& userName) {
        world_->auth.signIn(userId, userName.isEmpty() ? std::nullopt : std::optional<QString>(userName));
    }
    Q_INVOKABLE void signOut() { world_->auth.signOut(); }
    // The voice area's return mark the rail of the next world places, by
    // its view's address (none: no mark).
    Q_INVOKABLE void placeVoiceMark(const QString& qml) { voiceMarkQml_ = qml; }
    // The same for the voice bar above the compact tab bar.
    Q_INVOKABLE void placeVoiceStrip(const QString& qml) { voiceStripQml_ = qml; }
    Q_INVOKABLE void go(const QString& location) { world_->router->go(location); }
    Q_INVOKABLE void goServer(const QString& serverId) {
        world_->router->go(QStringLiteral("/servers/") + serverId, QStringLiteral("server arguments"));
    }
    Q_INVOKABLE void push(const QString& location) { world_->router->push(location); }
    Q_INVOKABLE bool pop() { return world_->router->pop(); }

    // Badges and lists as the shell's sources would hand them over.
    Q_INVOKABLE void setBadges(int chats, int friendRequests) {
        world_->sources.conversationRows = conversations(chats);
        world_->sources.requests = friendRequests;
        world_->sources.changed();
    }
    Q_INVOKABLE void setServers(const QStringList& names) {
        std::vector<ShellServer> rows;
        for (int i = 0; i < names.size(); ++i) {
            ShellServer row{QStringLiteral("s%1").arg(i), names[i]};
            row.badge = i == 0 ? ServerBadgeKind::count : i == 1 ? ServerBadgeKind::dot : ServerBadgeKind::none;
            row.badgeCount = i == 0 ? 3 : 0;
            rows.push_back(row);
        }
        world_->sources.serverRows = rows;
        world_->sources.changed();
    }
    Q_INVOKABLE void ring() { world_->calls.set(calls::CallState::incomingRinging); }
    Q_INVOKABLE void connectCall() { world_->calls.set(calls::CallState::connecting); }
    Q_INVOKABLE void endCall() { world_->calls.set(calls::CallState::ended); }
    Q_INVOKABLE void setVoiceRoom(bool shows) { world_->room.set(shows); }
    // An open command menu over the world's sources, with `text` typed.
    Q_INVOKABLE QObject* commandMenu(const QString& text, const QString& language) {
        world_->menus.push_back(std::make_unique<CommandMenuFacade>(world_->loader, language, false));
        world_->menus.back()->setText(text);
        return world_->menus.back().get();
    }

signals:
    void worldChanged();
    void changed();

private:
    static std::vector<ShellConversation> conversations(int unread) {
        return {{QStringLiteral("c1"), QStringLiteral("Ada Yılmaz"), false, QStringLiteral("u1"), {}, 3000, unread},
                {QStringLiteral("c2"), QStringLiteral("Aden Kaya"), false, QStringLiteral("u2"), {}, 2000, 0},
                {QStringLiteral("g1"), QStringLiteral("İstanbul trip"), true, {}, 4, 1000, 0}};
    }

    // The voice area as the rail sees it: a plain object as the mark's
    // facade, and the mark's view when one is given.
    class RailVoiceFurniture final : public VoiceFurniture {
    public:
        std::unique_ptr<QObject> makeVoiceBar() override { return std::make_unique<QObject>(); }
        QString columnBarQml() const override { return {}; }
        QString returnMarkQml() const override { return markQml; }
        QString stripBarQml() const override { return stripQml; }
        QString markQml;
        QString stripQml;
    };

    struct World {
        FakeAuthSession auth;
        FakeShellSources sources;
        NothingAfterShell afterShell;
        FakeCallWatch calls;
        FakeVoiceRoom room;
        RailVoiceFurniture voice;
        RouteScreens screens;
        std::unique_ptr<Router> router;
        std::unique_ptr<RouterFacade> facade;
        std::unique_ptr<VoiceBarHostFacade> voiceBarHost;
        std::unique_ptr<IncomingCallObserver> observer;
        ShellCommandIndexLoader loader{sources};
        std::vector<std::unique_ptr<CommandMenuFacade>> menus;
        World() {
            sources.conversationRows = conversations(0);
            screens.add(shellRouteScreens(auth, sources, afterShell, PrimaryModifier::control,
                                          [this]() -> VoiceFurniture& { return voice; }));
            router = std::make_unique<Router>(auth, screens);
            facade = std::make_unique<RouterFacade>(*router);
            voiceBarHost = std::make_unique<VoiceBarHostFacade>(*router, calls, room, voice);
            observer = std::make_unique<IncomingCallObserver>(calls, *router);
        }
        ~World() {
            menus.clear();
            observer.reset();
            voiceBarHost.reset();
            facade.reset();
            router.reset();
        }
    };
    QString voiceMarkQml_;
    QString voiceStripQml_;
    std::unique_ptr<World> world_;
    ContentPanes panes_;
};

}  // namespace kavru::shell::test
