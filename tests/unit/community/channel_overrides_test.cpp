/*
 * Runs ChannelOverridesBloc against fake ports that log their calls, and checks its state after
 * loads, nudges, writes and failures. A test adds an event, drains the loop, and then compares the
 * state and the log. A load reads the own id, the overrides, the roles and the members in that
 * order; a successful change is followed by the same four reads, a refused one by none. The last
 * two tests need no bloc: they check the helpers for settings, summaries and form texts.
 */
#include "core/community/channel_overrides.h"

#include "core/network/api_exception.h"
#include "core/social/presence_stores.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::community {
namespace {

Role overridesFixtureRole(const char* id, int64_t position, bool everyone = false) {
    Role r;
    r.id = QString::fromUtf8(id);
    r.name = r.id;
    r.position = position;
    r.isEveryone = everyone;
    return r;
}

ServerMember overridesFixtureMember(const char* id, QStringList roleIds, ServerRole role = ServerRole::member) {
    ServerMember m;
    m.userId = QString::fromUtf8(id);
    m.roleIds = std::move(roleIds);
    m.role = role;
    return m;
}

ChannelOverride overridesFixtureOverride(OverrideTarget target, const char* id, Permissions allow, Permissions deny) {
    return ChannelOverride{target, QString::fromUtf8(id), std::move(allow), std::move(deny)};
}

// In-memory ports that answer from public fields, so a test can change the next answer between two
// events. Writes edit the same overrides list that listOverrides returns, which lets a reload
// after a change show its effect.
class OverridesFixturePorts final : public ChannelOverridesPorts {
public:
    QString self = "me";
    std::vector<ChannelOverride> overrides;
    // The positions decide the ranks in these tests: a is 5, b is 4, c is 3 and everyone is 0. The
    // own user holds b, so a is above, c is below and b is level.
    std::vector<Role> roles{overridesFixtureRole("a", 5), overridesFixtureRole("b", 4), overridesFixtureRole("c", 3),
                            overridesFixtureRole("everyone", 0, true)};
    std::vector<ServerMember> members{overridesFixtureMember("me", {"b"}), overridesFixtureMember("low", {"c"}),
                                      overridesFixtureMember("high", {"a"}),
                                      overridesFixtureMember("boss", {}, ServerRole::owner)};
    std::exception_ptr readFailure;
    std::exception_ptr changeFailure;
    QStringList log;

    QCoro::Task<std::optional<QString>> ownUserId() override {
        log << "self";
        const auto answer = self;
        co_return answer;
    }
    QCoro::Task<std::vector<ChannelOverride>> listOverrides(QString channelId) override {
        log << "overrides " + channelId;
        // Only this read can be made to fail. The call is logged first, so a failed read still
        // shows in the log.
        if (readFailure) std::rethrow_exception(readFailure);
        const auto answer = overrides;
        co_return answer;
    }
    QCoro::Task<std::vector<Role>> listRoles(QString serverId) override {
        log << "roles " + serverId;
        const auto answer = roles;
        co_return answer;
    }
    QCoro::Task<std::vector<ServerMember>> listMembers(QString serverId) override {
        log << "members " + serverId;
        const auto answer = members;
        co_return answer;
    }
    QCoro::Task<void> setOverride(QString, ChannelOverride o) override {
        log << "set " + o.targetId + " allow=" + o.allow.cache() + " deny=" + o.deny.cache();
        // A refused write throws before the list is touched, as a server that said no would leave
        // it. The attempt has already been logged by then.
        if (changeFailure) std::rethrow_exception(changeFailure);
        overrides.push_back(o);
        co_return;
    }
    QCoro::Task<void> removeOverride(QString, OverrideTarget, QString targetId) override {
        log << "remove " + targetId;
        if (changeFailure) std::rethrow_exception(changeFailure);
        std::erase_if(overrides, [&](const ChannelOverride& o) { return o.targetId == targetId; });
        co_return;
    }
};

class ChannelOverridesTest : public test::LoopTest {
protected:
    // Gives a bloc that has finished its first load, with an empty log, so later log checks see
    // only what the test itself caused. Set the ports before calling: the own id, members and
    // overrides are read here.
    std::unique_ptr<ChannelOverridesBloc> loaded(ServerRole routeRole = ServerRole::member) {
        auto bloc = std::make_unique<ChannelOverridesBloc>(ports, nudge, "ch", routeRole, "s1");
        bloc->add(ChannelOverridesLoadRequested{});
        drain();
        EXPECT_EQ(bloc->state().status, ChannelOverridesStatus::ready);
        ports.log.clear();
        return bloc;
    }
    // The error is kept as a function of the localizations, so it has to be called to get a text.
    // A dash stands for no error, which lets a test check for a message without fixing its
    // wording.
    static QString overridesErrorText(const std::optional<FailureText>& text) {
        return text ? (*text)(lookupAppLocalizations(u"en")) : QString("-");
    }
    QStringList listedTargets(const ChannelOverridesBloc& bloc) const {
        QStringList ids;
        for (const auto& o : bloc.state().overrides) ids << o.targetId;
        return ids;
    }

    OverridesFixturePorts ports;
    social::ServerPermissionsNudge nudge;
};

TEST_F(ChannelOverridesTest, ReadsInOrderAndRanksTheUser) {
    struct Case {
        const char* name;
        QString self;
        ServerRole routeRole;
        Rank rank;
    };
    // The rank comes from the member list first. The user me holds role b and gets 4, and boss is
    // the owner there even though the route says member. The route's role counts only for a user
    // who is not listed: owner gives the owner rank, member gives 0.
    const Case cases[] = {
        {"listed member", "me", ServerRole::member, Rank{4, false}},
        {"listed owner", "boss", ServerRole::member, Rank::owner()},
        {"not listed, route says owner", "ghost", ServerRole::owner, Rank::owner()},
        {"not listed member", "ghost", ServerRole::member, Rank{0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ports.self = c.self;
        // The blocs in this loop are built directly and not through loaded(), so the log of the
        // case before must be emptied here.
        ports.log.clear();
        ChannelOverridesBloc bloc(ports, nudge, "ch", c.routeRole, "s1");
        EXPECT_EQ(bloc.state().status, ChannelOverridesStatus::loading);
        bloc.add(ChannelOverridesLoadRequested{});
        drain();
        EXPECT_EQ(ports.log, (QStringList{"self", "overrides ch", "roles s1", "members s1"}));
        EXPECT_EQ(bloc.state().rank, c.rank);
    }
}

TEST_F(ChannelOverridesTest, MayEditFollowsTheLadder) {
    struct Case {
        const char* name;
        QString self;
        OverrideTarget target;
        QString id;
        bool mayEdit;
    };
    // A target must be strictly below the user's rank. With rank 4, role c at 3 may be edited but
    // role b at 4 may not, and the same rule locks the user's own member entry. An unknown role
    // counts as position 0, while an unlisted member is refused even to the owner. The owner may
    // edit a listed target at any level, including the owner's own entry.
    const Case cases[] = {
        {"role below", "me", OverrideTarget::role, "c", true},
        {"own role", "me", OverrideTarget::role, "b", false},
        {"role above", "me", OverrideTarget::role, "a", false},
        {"everyone", "me", OverrideTarget::role, "everyone", true},
        {"unknown role counts as 0", "me", OverrideTarget::role, "gone", true},
        {"member below", "me", OverrideTarget::member, "low", true},
        {"member above", "me", OverrideTarget::member, "high", false},
        {"owner member", "me", OverrideTarget::member, "boss", false},
        {"self at own rank", "me", OverrideTarget::member, "me", false},
        {"unlisted member", "me", OverrideTarget::member, "gone", false},
        {"owner: role above all", "boss", OverrideTarget::role, "a", true},
        {"owner: own member", "boss", OverrideTarget::member, "boss", true},
        {"owner: unlisted member", "boss", OverrideTarget::member, "gone", false},
        {"no role: everyone", "plain", OverrideTarget::role, "everyone", false},
        {"no role: unknown role", "plain", OverrideTarget::role, "gone", false},
    };
    // A member without roles has rank 0. Everyone is also at 0, so it is level and not below, and
    // plain may not edit it.
    ports.members.push_back(overridesFixtureMember("plain", {}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ports.self = c.self;
        auto bloc = loaded();
        EXPECT_EQ(bloc->state().mayEdit(c.target, c.id), c.mayEdit);
    }
}

TEST_F(ChannelOverridesTest, LoadFailuresShowAsErrorOrAsActionError) {
    ports.readFailure = std::make_exception_ptr(ApiException("down", 503));
    ChannelOverridesBloc bloc(ports, nudge, "ch", ServerRole::member, "s1");
    bloc.add(ChannelOverridesLoadRequested{});
    drain();
    EXPECT_EQ(bloc.state().status, ChannelOverridesStatus::error);
    EXPECT_NE(overridesErrorText(bloc.state().error), "-");
    // The same bloc is asked again after its failed load and must recover to ready, without being
    // built anew.
    ports.readFailure = nullptr;
    ports.overrides = {overridesFixtureOverride(OverrideTarget::role, "c", {Permission::sendMessages}, {})};
    bloc.add(ChannelOverridesLoadRequested{});
    drain();
    EXPECT_EQ(bloc.state().status, ChannelOverridesStatus::ready);
    // A nudge while the list is shown re-reads in place; its failure keeps the list.
    ports.readFailure = std::make_exception_ptr(ApiException("down", 503));
    // The end state alone would not show a short switch to loading, so every status sent during
    // the re-read is collected. The list must stay on screen throughout, and the failure goes to
    // actionError instead of error.
    std::vector<ChannelOverridesStatus> seen;
    Subscription watching = bloc.stream().listen([&](const ChannelOverridesState& s) { seen.push_back(s.status); });
    nudge.reconnected();
    drain();
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), ChannelOverridesStatus::loading) == seen.end());
    EXPECT_EQ(bloc.state().status, ChannelOverridesStatus::ready);
    EXPECT_EQ(listedTargets(bloc), QStringList{"c"});
    EXPECT_NE(overridesErrorText(bloc.state().actionError), "-");
}

TEST_F(ChannelOverridesTest, ChangesWriteThenReloadFully) {
    const auto refused = std::make_exception_ptr(ApiException("no", 403));
    struct Case {
        const char* name;
        ChannelOverridesEvent event;
        std::exception_ptr failure;
        QStringList log;
        QStringList listed;
        bool actionError;
    };
    // An exception with nothing allowed or denied is still written and listed, which is why its
    // log line has empty allow and deny parts. The refused remove logs one line and no reads after
    // it, keeps c in the list and sets actionError.
    const Case cases[] = {
        {"set an empty exception",
         ChannelOverrideSetRequested{overridesFixtureOverride(OverrideTarget::role, "everyone", {}, {})},
         nullptr,
         {"set everyone allow= deny=", "self", "overrides ch", "roles s1", "members s1"},
         {"c", "everyone"},
         false},
        {"remove",
         ChannelOverrideRemoveRequested{OverrideTarget::role, "c"},
         nullptr,
         {"remove c", "self", "overrides ch", "roles s1", "members s1"},
         {},
         false},
        {"refused remove",
         ChannelOverrideRemoveRequested{OverrideTarget::role, "c"},
         refused,
         {"remove c"},
         {"c"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ports.changeFailure = nullptr;
        // The fake changes this list when a write succeeds, so each case starts again from the
        // single exception for c.
        ports.overrides = {overridesFixtureOverride(OverrideTarget::role, "c", {Permission::sendMessages}, {})};
        auto bloc = loaded();
        ports.changeFailure = c.failure;
        // The listener is added after the first load, so the first recorded value belongs to the
        // change. It must already be true, and the flag must be false again at the end, also after
        // a refusal.
        std::vector<bool> saving;
        Subscription watching =
            bloc->stream().listen([&](const ChannelOverridesState& s) { saving.push_back(s.saving); });
        // The event is a variant, so visit unpacks it and hands add() the concrete event type.
        std::visit([&](const auto& e) { bloc->add(e); }, c.event);
        drain();
        EXPECT_EQ(ports.log, c.log);
        EXPECT_EQ(listedTargets(*bloc), c.listed);
        EXPECT_EQ(bloc->state().actionError.has_value(), c.actionError);
        EXPECT_TRUE(saving.front());
        EXPECT_FALSE(bloc->state().saving);
    }
}

TEST_F(ChannelOverridesTest, SettingsAndSummaries) {
    const ChannelOverride o = overridesFixtureOverride(
        OverrideTarget::member, "low", {Permission::viewChannel, Permission::sendMessages}, {Permission::attachFiles});
    EXPECT_EQ(overrideSettingOf(o, Permission::viewChannel), OverrideSetting::allow);
    EXPECT_EQ(overrideSettingOf(o, Permission::attachFiles), OverrideSetting::deny);
    // A permission in neither set is inherited; there is no stored value for it.
    EXPECT_EQ(overrideSettingOf(o, Permission::connect), OverrideSetting::inherit);
    struct Case {
        const char16_t* locale;
        Permissions allow;
        Permissions deny;
        QString line;
    };
    // The line counts permissions per side: two allowed and one denied give both parts with a dot
    // between them. A side with zero is left out, and two empty sides give a sentence of their
    // own.
    const Case cases[] = {
        {u"en", {Permission::viewChannel, Permission::sendMessages}, {Permission::attachFiles}, "2 allowed · 1 denied"},
        {u"en", {Permission::connect}, {}, "1 allowed"},
        {u"en", {}, {Permission::connect}, "1 denied"},
        {u"en", {}, {}, "Nothing set"},
        {u"tr",
         {Permission::viewChannel, Permission::sendMessages},
         {Permission::attachFiles},
         "2 izin verildi · 1 engellendi"},
        {u"tr", {}, {}, "Hiçbir şey ayarlanmadı"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(overrideSummaryLine(lookupAppLocalizations(c.locale),
                                      overridesFixtureOverride(OverrideTarget::role, "r", c.allow, c.deny)),
                  c.line);
    }
    QStringList wire;
    for (Permission p : kChannelOverridePermissions) wire << QString::fromLatin1(wireName(p));
    // Both the names and their order are fixed here, so adding, renaming or moving a permission in
    // the list means updating this one too.
    EXPECT_EQ(wire, (QStringList{"manage_channels", "manage_messages", "view_channel", "send_messages", "attach_files",
                                 "add_reactions", "mention_everyone", "connect", "mute_members", "move_members"}));
}

TEST_F(ChannelOverridesTest, TheThreeSettingsAndTheFormNotice) {
    const auto& tr = lookupAppLocalizations(u"tr");
    QStringList labels;
    for (OverrideSetting setting : kOverrideSettingsShown) labels << overrideSettingLabel(tr, setting);
    EXPECT_EQ(labels, (QStringList{"İzin ver", "Devral", "Engelle"}));
    EXPECT_EQ(overrideFormNotice(tr, true),
              "Bu rol senin rolünle aynı seviyede ya da daha üstte, bu yüzden salt okunur.");
    EXPECT_EQ(overrideFormNotice(lookupAppLocalizations(u"en"), false),
              "Inherit leaves the role's own setting in place. Allow and deny apply here and nowhere else.");
    // Picking settings changes the draft one permission at a time.
    ChannelOverride draft = overridesFixtureOverride(OverrideTarget::role, "c", {Permission::connect}, {});
    // Connect starts as allowed, so setting it to deny must also take it out of the allow set. The
    // comparison below fails if it is left in both.
    draft = draft.withSetting(Permission::connect, OverrideSetting::deny);
    draft = draft.withSetting(Permission::viewChannel, OverrideSetting::allow);
    EXPECT_EQ(draft,
              overridesFixtureOverride(OverrideTarget::role, "c", {Permission::viewChannel}, {Permission::connect}));
    // Inherit removes the permission from whichever set holds it: viewChannel leaves allow and
    // connect leaves deny, so the summary is that of an empty exception.
    draft = draft.withSetting(Permission::viewChannel, OverrideSetting::inherit);
    draft = draft.withSetting(Permission::connect, OverrideSetting::inherit);
    EXPECT_EQ(overrideSummaryLine(tr, draft), "Hiçbir şey ayarlanmadı");
}

}  // namespace
}  // namespace kavru::community
