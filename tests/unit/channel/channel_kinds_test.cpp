// The channel kinds: each kind opens by the screens its area registered
// (the route's page and the workspace pane's view), a kind nobody
// registered opens nothing, and a kind is registered once.
#include "base/registry/service_registry.h"
#include "features/channel/channel_kinds.h"
#include "features/channel/channel_module.h"
#include "features/servers/server_route_args.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/theme_controller.h"

#include <gtest/gtest.h>

namespace kavru::channel::test {
namespace {

// A kind's screen that says which kind made it and whether it was made for
// a page (with a router) or the pane.
class KindsTestScreen final : public shell::RouteScreen {
public:
    explicit KindsTestScreen(QString made) { facade_.setObjectName(std::move(made)); }
    QObject* facade() override { return &facade_; }

private:
    QObject facade_;
};

ChannelKindScreens kindsTestEntry(ChannelKind kind, const QString& name) {
    return ChannelKindScreens{
        kind, QStringLiteral("qrc:/") + name + QStringLiteral("Page.qml"),
        QStringLiteral("qrc:/") + name + QStringLiteral("View.qml"),
        [name](const notification::ChannelRouteArgs& args, shell::Router* router) {
            return std::make_unique<KindsTestScreen>(name + QLatin1Char(' ') + args.channelId +
                                                     (router ? QStringLiteral(" page") : QStringLiteral(" pane")));
        }};
}

servers::ChannelRouteArgs kindsTestChannel(ChannelKind kind) {
    servers::ChannelRouteArgs channel;
    channel.serverId = QStringLiteral("s1");
    channel.channelId = QStringLiteral("c1");
    channel.kind = kind;
    return channel;
}

TEST(ChannelKinds, ThePaneOpensEachKindWithItsOwnView) {
    ChannelKinds kinds;
    kinds.add(kindsTestEntry(ChannelKind::text, QStringLiteral("Text")));
    kinds.add(kindsTestEntry(ChannelKind::secret, QStringLiteral("Secret")));
    KindChannelPanes panes(kinds);
    struct Case {
        ChannelKind kind;
        QString made;
        QString view;
    } cases[] = {
        {ChannelKind::text, QStringLiteral("Text c1 pane"), QStringLiteral("qrc:/TextView.qml")},
        {ChannelKind::secret, QStringLiteral("Secret c1 pane"), QStringLiteral("qrc:/SecretView.qml")},
        {ChannelKind::voice, QString(), QString()},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<shell::RouteScreen> screen = panes.open(kindsTestChannel(c.kind));
        EXPECT_EQ(screen ? screen->facade()->objectName() : QString(), c.made) << int(c.kind);
        EXPECT_EQ(panes.viewQml(c.kind), c.view) << int(c.kind);
    }
}

TEST(ChannelKinds, AKindIsRegisteredOnce) {
    ChannelKinds kinds;
    kinds.add(kindsTestEntry(ChannelKind::secret, QStringLiteral("Secret")));
    EXPECT_THROW(kinds.add(kindsTestEntry(ChannelKind::secret, QStringLiteral("Other"))), ChannelKindRefused);
    EXPECT_EQ(kinds.find(ChannelKind::secret)->viewQml, QStringLiteral("qrc:/SecretView.qml"));
}

// A kind made by its own form hands out a new form per server, with the
// dialog that draws it; a kind made by name, or none, hands out nothing.
TEST(ChannelKinds, AKindWithItsOwnFormMakesItForTheServer) {
    ChannelKinds kinds;
    kinds.add(kindsTestEntry(ChannelKind::text, QStringLiteral("Text")));
    ChannelKindScreens secret = kindsTestEntry(ChannelKind::secret, QStringLiteral("Secret"));
    secret.create = [](const QString& serverId) {
        auto form = std::make_unique<QObject>();
        form->setObjectName(QStringLiteral("secret form of ") + serverId);
        return form;
    };
    secret.createQml = QStringLiteral("qrc:/SecretCreateDialog.qml");
    kinds.add(std::move(secret));
    servers::ChannelCreations& creations = kinds;
    struct Case {
        ChannelKind kind;
        QString form;
        QString dialog;
    } cases[] = {
        {ChannelKind::secret, QStringLiteral("secret form of s7"), QStringLiteral("qrc:/SecretCreateDialog.qml")},
        {ChannelKind::text, QString(), QString()},
        {ChannelKind::voice, QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(creations.creates(c.kind), !c.form.isEmpty()) << int(c.kind);
        const std::optional<servers::ChannelCreation> made = creations.create(c.kind, QStringLiteral("s7"));
        EXPECT_EQ(made ? made->form->objectName() : QString(), c.form) << int(c.kind);
        EXPECT_EQ(made ? made->dialogQml : QString(), c.dialog) << int(c.kind);
    }
}

// The channel route takes a channel of a kind that was registered: text
// channels by the channel area, secret channels once their area added them.
TEST(ChannelKinds, TheChannelRouteTakesTheKindsRegistered) {
    ServiceRegistry registry;
    registry.registerLazySingleton<QmlModules>([] { return std::make_unique<QmlModules>(); });
    registry.registerLazySingleton<shell::RouteScreens>([] { return std::make_unique<shell::RouteScreens>(); });
    registerChannel(registry, []() -> ThemeController& { throw std::logic_error("no views here"); });
    const shell::RouteScreenEntry* entry = registry.get<shell::RouteScreens>().find(QStringLiteral("channel"));
    ASSERT_NE(entry, nullptr);
    auto taken = [&](ChannelKind kind) {
        notification::ChannelRouteArgs args;
        args.kind = kind;
        return entry->acceptsExtra(args);
    };
    EXPECT_TRUE(taken(ChannelKind::text));
    EXPECT_FALSE(taken(ChannelKind::secret));
    EXPECT_FALSE(taken(ChannelKind::voice));
    registry.get<ChannelKinds>().add(kindsTestEntry(ChannelKind::secret, QStringLiteral("Secret")));
    EXPECT_TRUE(taken(ChannelKind::secret));
    EXPECT_FALSE(taken(ChannelKind::voice));
}

}  // namespace
}  // namespace kavru::channel::test
