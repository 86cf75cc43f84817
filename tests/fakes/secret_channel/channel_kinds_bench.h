#pragma once

// "KindsBench": the desktop server workspace over fakes of its lists, whose
// content pane opens channels through the program's channel kinds: text
// channels as the channel area's fakes open them, secret channels as the
// secret area's fakes do, each registered as its module registers it; a
// new secret channel is made by the secret area's form over a fake service.

#include "features/channel/channel_kinds.h"
#include "features/secret_channel/secret_channel_module.h"
#include "features/servers/server_workspace_cubit.h"
#include "features/servers/server_workspace_screen.h"
#include "features/shell/shell_routes.h"
#include "tests/fakes/channel/channel_screens.h"
#include "tests/fakes/secret_channel/secret_channel_screens.h"
#include "tests/fakes/servers/servers_testbed.h"

#include <QObject>
#include <QQmlEngine>

#include <memory>

namespace kavru::secret_channel::test {

class KindsBench : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspace CONSTANT)
public:
    KindsBench(ThemeController& theme, ManualClock& clock)
        : texts_(theme, clock), secrets_(theme, clock), panes_(kinds_) {
        kinds_.add(channel::ChannelKindScreens{ChannelKind::text, QStringLiteral("qrc:/unused.qml"),
                                               QStringLiteral("qrc:/qt/qml/Kavru/Channel/ChannelView.qml"),
                                               [this](const notification::ChannelRouteArgs&, shell::Router*) {
                                                   return borrowed(texts_.open({{"wide", true}}));
                                               }});
        kinds_.add(secretChannelKind(
            [this](const notification::ChannelRouteArgs&, shell::Router*) { return borrowed(secrets_.open({})); },
            [this, &theme](const QString& serverId) { return secretCreateForm(service_, theme, serverId); }));
        service_.listed = {servers::test::fakeMember(QStringLiteral("bob"), QStringLiteral("Bob"))};
        channels_.creations = &kinds_;
        facade_ = std::make_unique<servers::ServerWorkspaceFacade>(list_, workspace_, channels_, members_, panes_,
                                                                   voice_, theme);
        QQmlEngine::setObjectOwnership(facade_.get(), QQmlEngine::CppOwnership);
    }
    ~KindsBench() override { close(); }

    QObject* workspace() const { return facade_.get(); }

    // Server "s1" selected, listing the text channel "general" and the
    // secret channel "vault" the user reads.
    Q_INVOKABLE void open() {
        community::ServerListReady ready;
        ready.servers.push_back({QStringLiteral("s1"), ServerRole::owner, QStringLiteral("Kavru"), std::nullopt});
        list_.set(std::move(ready));
        servers::ServerChannelsView view;
        view.ready = true;
        view.rows.push_back(servers::test::fakeChannel(QStringLiteral("general"), QStringLiteral("general")));
        ChannelSummary vault =
            servers::test::fakeChannel(QStringLiteral("vault"), QStringLiteral("vault"), ChannelKind::secret);
        vault.readers = ReaderList{{QStringLiteral("own"), QStringLiteral("me")}, 1, true, {}};
        view.rows.push_back(vault);
        channels_.of(QStringLiteral("s1")).set(std::move(view));
        workspace_.selectServer(
            servers::ServerRouteArgs{QStringLiteral("s1"), QStringLiteral("Kavru"), ServerRole::owner, std::nullopt});
    }

    Q_INVOKABLE void close() {
        workspace_.clearServer();
        QCoreApplication::processEvents();
        texts_.close();
        secrets_.close();
    }

private:
    // A view the fakes own, shown in the pane.
    class Borrowed final : public shell::RouteScreen {
    public:
        explicit Borrowed(QObject* facade) : facade_(facade) {}
        QObject* facade() override { return facade_; }

    private:
        QObject* facade_;
    };
    static std::unique_ptr<shell::RouteScreen> borrowed(QObject* facade) { return std::make_unique<Borrowed>(facade); }

    FakeSecretService service_;
    channel::test::ChannelScreens texts_;
    SecretScreens secrets_;
    channel::ChannelKinds kinds_;
    channel::KindChannelPanes panes_;
    shell::NoVoiceFurniture voice_;
    servers::test::ScriptedServerList list_;
    servers::ServerWorkspaceCubit workspace_;
    servers::test::FakeServerChannelLists channels_;
    servers::test::FakeServerMembers members_;
    std::unique_ptr<servers::ServerWorkspaceFacade> facade_;
};

}  // namespace kavru::secret_channel::test
