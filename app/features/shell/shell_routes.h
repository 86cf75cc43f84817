#pragma once

// The router's own screens: the launch page, the not-found page and the
// signed-in shell page.

#include "core/session/auth_state.h"
#include "features/shell/route_screens.h"
#include "features/shell/shell_ports.h"
#include "shared/design/shell_size.h"

namespace kavru::shell {

// `voice` is asked for when the shell page is made (the voice area's bars
// go through the router, which these screens are part of).
std::vector<RouteScreenEntry> shellRouteScreens(session::AuthSession& auth, ShellSources& sources,
                                                AfterShell& afterShell, PrimaryModifier primary,
                                                std::function<VoiceFurniture&()> voice);

// Nothing placed over the shell page.
class NothingAfterShell final : public AfterShell {
public:
    std::unique_ptr<RouteScreen> make() override { return std::make_unique<FacadeScreen>(nullptr); }
};

// Sources with nothing in them: no conversation list, no server list, no
// badges. They stand in until the areas that own those lists feed the shell.
class IdleShellSources final : public ShellSources {
public:
    std::optional<std::vector<ShellConversation>> conversations() const override { return std::nullopt; }
    bool hasServers() const override { return false; }
    std::optional<std::vector<ShellServer>> servers() const override { return std::nullopt; }
    bool hasServerBadges() const override { return false; }
    QString selectedServerId() const override { return {}; }
    int friendRequests() const override { return 0; }
    void loadServers() override {}
    void selectServer(const QString&) override {}
    Stream<int>& changes() override { return changes_; }
    QCoro::Task<std::vector<ShellChannel>> cachedChannels(QString) override { co_return {}; }
    QCoro::Task<std::vector<ShellMember>> members(QString) override { co_return {}; }

private:
    Stream<int> changes_;
};

// No voice room: the bar never shows.
class NoVoiceRoom final : public VoiceRoomWatch {
public:
    bool showsBar() const override { return false; }
    Stream<bool>& showsBarChanges() override { return changes_; }

private:
    Stream<bool> changes_;
};

// No voice area: no bar and no mark to place.
class NoVoiceFurniture final : public VoiceFurniture {
public:
    std::unique_ptr<QObject> makeVoiceBar() override { return std::make_unique<QObject>(); }
    QString columnBarQml() const override { return {}; }
    QString returnMarkQml() const override { return {}; }
    QString stripBarQml() const override { return {}; }
};

// No call engine: no call ever rings or comes up.
class NoCalls final : public CallWatch {
public:
    calls::CallSession session() const override { return {}; }
    Stream<calls::CallSession>& sessions() override { return sessions_; }

private:
    Stream<calls::CallSession> sessions_;
};

}  // namespace kavru::shell
