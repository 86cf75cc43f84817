/*
 * Turns the state of one server's members holder into plain strings, lists and maps for QML, and
 * turns QML's calls back into events on that holder. The getters read the holder's current state,
 * the live permissions and the theme's language when asked, and the change signals tell the view
 * to ask again. Events return no result here: their effect comes back as a new state through
 * onState, which also raises error toasts and leaves the page once the state says the user has
 * left. Switching a bot's read-all on takes two steps, with the user's consent between them.
 */
#include "features/servers/server_members_screen.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/community/member_moderation.h"
#include "core/community/role_ladder.h"
#include "features/servers/member_cards.h"
#include "features/servers/role_form.h"
#include "features/servers/server_bots.h"
#include "features/servers/servers_texts.h"
#include "shared/theme/theme_controller.h"

namespace kavru::servers {

QString membersSubtitle(TextLanguage lang, int people, int bots, const QString& serverName) {
    const auto pick = [lang](const TextPair& pair) {
        return QString::fromUtf8(lang == TextLanguage::turkish ? pair.tr : pair.en);
    };
    // Exactly one person has a text of its own; any other count, 0 included, is the number
    // followed by the plural text. With 12 people and 1 bot the line is "12" plus kPeopleAfter,
    // then kOneBot, then the server's name.
    QString counts = people == 1 ? pick(kOnePerson) : QString::number(people) + pick(kPeopleAfter);
    if (bots > 0)
        counts += QStringLiteral(" · ") + (bots == 1 ? pick(kOneBot) : QString::number(bots) + pick(kBotsAfter));
    return counts + QStringLiteral(" · ") + serverName;
}

ServerMembersFacade::ServerMembersFacade(std::unique_ptr<community::ServerMembersBloc> bloc,
                                         community::LiveServerPermissions& live, ServersNavigator& navigator,
                                         ThemeController& theme, ServerRouteArgs args, QObject* parent)
    : StateFacade(parent),
      bloc_(std::move(bloc)),
      live_(live),
      navigator_(navigator),
      theme_(theme),
      args_(std::move(args)) {
    follow<community::ServerMembersState>(*bloc_,
                                          [this](const community::ServerMembersState& state) { onState(state); });
    // Texts are picked when a getter runs, so a language change has to make the view read them
    // again even though the members are the same.
    connect(&theme_, &ThemeController::languageChanged, this, &ServerMembersFacade::stateChanged);
    connect(&selection_, &SelectionController::changed, this, &ServerMembersFacade::selectionChanged);
}

// The order matters: the lifetime ends first for a bot's ask still under way, then the state is no
// longer followed, and closing the holder last cannot call onState on a facade being destroyed.
ServerMembersFacade::~ServerMembersFacade() {
    lifetime_.end();
    stopFollowing();
    bloc_->close();
}

// The live row wins whenever there is one, even if it holds no permissions; the permissions
// carried by the route count just while no row is known.
std::optional<Permissions> ServerMembersFacade::permissions() const {
    const auto row = live_.permissionsOf(args_.serverId);
    return row ? *row : args_.permissions;
}

QString ServerMembersFacade::status() const {
    switch (bloc_->state().status) {
    case community::ServerMembersStatus::ready:
        return QStringLiteral("ready");
    case community::ServerMembersStatus::error:
        return QStringLiteral("error");
    // Loading shares the final return, so a status outside the three names also reads as
    // "loading".
    case community::ServerMembersStatus::loading:
        break;
    }
    return QStringLiteral("loading");
}

QString ServerMembersFacade::errorText() const {
    const auto& error = bloc_->state().error;
    // The error is kept as a function of the localizations, not as text, so it follows a language
    // change.
    return error ? (*error)(lookupAppLocalizations(theme_.language())) : QString();
}

QString ServerMembersFacade::subtitle() const {
    const auto& state = bloc_->state();
    if (state.status != community::ServerMembersStatus::ready) return args_.serverName;
    int bots = 0;
    for (const ServerMember& m : state.members) bots += m.isBot ? 1 : 0;
    // People are what is left after the bots: 5 members with 2 bots make 3 people and 2 bots.
    return membersSubtitle(languageOf(theme_.language()), int(state.members.size()) - bots, bots, args_.serverName);
}

QStringList ServerMembersFacade::tabs() const {
    QStringList out{QStringLiteral("members")};
    bool anyBot = false;
    for (const ServerMember& m : bloc_->state().members) anyBot = anyBot || m.isBot;
    // One bot in the server is enough to show this tab to everybody; without bots it takes the
    // right to manage the server.
    if (anyBot || permits(permissions(), Permission::manageServer)) out << QStringLiteral("bots");
    if (permits(permissions(), Permission::banMembers)) out << QStringLiteral("banned");
    return out;
}

// Bots are taken out before the grouping, so a bot is listed in the last section whatever roles it
// has. rosterOrder splits and groups the same way; a change to the order here has to be made there
// too, or the selection stops following the rows on screen.
QVariantList ServerMembersFacade::sections() const {
    const auto& state = bloc_->state();
    const QString lang = theme_.language();
    const auto rowOf = [&](const ServerMember& m) {
        const auto colour = community::nameColorValueOf(state.rolesOf(m));
        return QVariantMap{{"id", m.userId},
                           {"name", memberLabelOf(m)},
                           {"handle", m.username.value_or(QString())},
                           {"color", colour ? roleColourHex(*colour) : QString()},
                           {"self", m.userId == state.selfUserId},
                           {"owner", !m.isBot && m.role == ServerRole::owner},
                           {"bot", m.isBot}};
    };
    std::vector<ServerMember> people, bots;
    for (const ServerMember& m : state.members) (m.isBot ? bots : people).push_back(m);
    // Without roles there is nothing to group by, so the people form one group with no role, in
    // the order of the state.
    const std::vector<community::MemberGroup> groups = state.roles.empty()
                                                           ? std::vector<community::MemberGroup>{{std::nullopt, people}}
                                                           : community::groupMembersByRole(people, state.roles);
    QVariantList out;
    for (const community::MemberGroup& group : groups) {
        if (group.members.empty()) continue;
        QVariantList rows;
        for (const ServerMember& m : group.members) rows.push_back(rowOf(m));
        // The size counts the groups before empty ones are skipped. Two groups, "Admin" and one
        // without a role, are labelled "Admin" and kMembersLabel; a single group without a role
        // gets an empty label.
        const QString label = group.role ? group.role->name : groups.size() > 1 ? kMembersLabel.pick(lang) : QString();
        out.push_back(QVariantMap{{"label", label}, {"rows", rows}});
    }
    // Somebody who manages the server sees this section even with no bots: its label then ends in
    // 0 and its rows are empty.
    if (!bots.empty() || permits(permissions(), Permission::manageServer)) {
        QVariantList rows;
        for (const ServerMember& m : bots) rows.push_back(rowOf(m));
        out.push_back(QVariantMap{{"label", kBotsLabel.pick(lang) + QString::number(bots.size())}, {"rows", rows}});
    }
    return out;
}

QVariantList ServerMembersFacade::bans() const {
    const QString lang = theme_.language();
    QVariantList out;
    for (const ServerBan& ban : bloc_->state().bans) {
        QString by;
        // The deleted flag is tested before the name, so a username still carried by the ban is
        // not shown for a deleted account. With neither flag nor name the line falls back to the
        // admin wording.
        if (ban.bannedByDeleted)
            by = kBannedByBefore.pick(lang) + kDeletedAccount.pick(lang) + kBannedByAfter.pick(lang);
        else if (!ban.bannedByUsername)
            by = kBannedByAdmin.pick(lang);
        else
            by = kBannedByBefore.pick(lang) + *ban.bannedByUsername + kBannedByAfter.pick(lang);
        // A display name of blanks counts as none: "  " with the username "deniz" gives "deniz",
        // and without a username the id is shown. The trimming is for the test alone; the name
        // itself is shown as it came.
        const QString name = ban.displayName && !ban.displayName->trimmed().isEmpty() ? *ban.displayName
                             : ban.username                                           ? *ban.username
                                                                                      : ban.userId;
        out.push_back(QVariantMap{{"id", ban.userId}, {"name", name}, {"byLine", by}});
    }
    return out;
}

std::vector<ServerMember> ServerMembersFacade::rosterOrder() const {
    const auto& state = bloc_->state();
    std::vector<ServerMember> people, bots;
    for (const ServerMember& m : state.members) (m.isBot ? bots : people).push_back(m);
    std::vector<ServerMember> out;
    if (state.roles.empty()) {
        out = people;
    } else {
        for (const community::MemberGroup& group : community::groupMembersByRole(people, state.roles))
            out.insert(out.end(), group.members.begin(), group.members.end());
    }
    out.insert(out.end(), bots.begin(), bots.end());
    return out;
}

QStringList ServerMembersFacade::selectable() const {
    const auto& state = bloc_->state();
    if (state.status != community::ServerMembersStatus::ready) return {};
    // The user's own id goes along with the roster, and the permissions are read at this moment,
    // so the answer can change without the members changing.
    return community::selectableMemberIds(permissions(), rosterOrder(), state.selfUserId);
}

QVariantList ServerMembersFacade::bulkVerbs() const {
    QVariantList out;
    for (const community::BulkVerb& verb :
         community::bulkMemberVerbs(lookupAppLocalizations(theme_.language()), permissions(), selection_.selected(),
                                    bloc_->state(), args_.serverName)) {
        out.push_back(QVariantMap{
            {"kind", verb.kind == community::BulkVerbKind::kick ? QStringLiteral("kick") : QStringLiteral("ban")},
            {"label", verb.label},
            {"key", verb.key},
            {"title", verb.title},
            {"message", verb.message}});
    }
    return out;
}

// The verbs are worked out again instead of being kept from bulkVerbs, so the permissions, members
// and selection of this moment decide. Any kind other than "ban" is taken as kick, and if no verb
// of that kind is on offer nothing is sent.
void ServerMembersFacade::runBulk(const QString& kind) {
    const auto wanted = kind == QLatin1String("ban") ? community::BulkVerbKind::ban : community::BulkVerbKind::kick;
    for (const community::BulkVerb& verb :
         community::bulkMemberVerbs(lookupAppLocalizations(theme_.language()), permissions(), selection_.selected(),
                                    bloc_->state(), args_.serverName)) {
        if (verb.kind == wanted) community::runBulkVerb(*bloc_, verb);
    }
    // Cleared after the loop, because the verbs are built from the selection.
    selection_.clear();
}

void ServerMembersFacade::load() {
    bloc_->add(community::ServerMembersLoadRequested{});
}

QVariantMap ServerMembersFacade::card(const QString& userId) const {
    return memberCardOf(bloc_->state(), userId, permissions(), lookupAppLocalizations(theme_.language()));
}

QString ServerMembersFacade::runVerb(const QString& userId, const QString& kind) {
    return runMemberCardVerb(*bloc_, kind, userId);
}

QVariantList ServerMembersFacade::roleRows(const QString& userId) const {
    return roleAssignmentRows(bloc_->state(), userId);
}

QString ServerMembersFacade::roleSheetTitle(const QString& userId) const {
    for (const ServerMember& m : bloc_->state().members) {
        if (m.userId == userId) return kRolesFor.pick(theme_.language()) + memberLabelOf(m);
    }
    return kRolesTitle.pick(theme_.language());
}

// `held` is the wanted outcome: true assigns the role, false takes it away.
void ServerMembersFacade::setRole(const QString& userId, const QString& roleId, bool held) {
    if (held)
        bloc_->add(community::ServerMemberRoleAssigned{userId, roleId});
    else
        bloc_->add(community::ServerMemberRoleRemoved{userId, roleId});
}

QVariantMap ServerMembersFacade::transferQuestion(const QString& userId) const {
    // The id stands in as the label if the member is no longer listed when the question opens.
    QString label = userId;
    for (const ServerMember& m : bloc_->state().members) {
        if (m.userId == userId) label = memberLabelOf(m);
    }
    const community::TransferQuestion q =
        community::transferQuestion(lookupAppLocalizations(theme_.language()), label, args_.serverName);
    return QVariantMap{
        {"title", q.title}, {"message", q.message}, {"confirm", q.confirm}, {"nameToType", q.nameToType}};
}

void ServerMembersFacade::transfer(const QString& userId) {
    community::confirmTransfer(*bloc_, userId, args_.serverName, args_.serverName);
}

void ServerMembersFacade::unban(const QString& userId) {
    bloc_->add(community::ServerMemberUnbanRequested{userId});
}

QString ServerMembersFacade::botCountLine() const {
    int bots = 0;
    for (const ServerMember& m : bloc_->state().members) bots += m.isBot ? 1 : 0;
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function of the same name.
    return servers::botCountLine(theme_.language(), bots);
}

QVariantList ServerMembersFacade::botRows() const {
    return botRowsOf(theme_.language(), bloc_->state().members, permissions());
}

void ServerMembersFacade::switchReadAll(const QString& botId, bool on) {
    if (!on) {
        bloc_->add(community::ServerBotReadAllRequested{botId, false});
        return;
    }
    // Nothing is sent to switch reading on yet. The ask ends in readAllAsked, and the event goes
    // out when the view calls allowReadAll; if the user declines, no call is needed.
    spawn(askReadAll(botId), "read a bot's ask");
}

void ServerMembersFacade::allowReadAll(const QString& botId) {
    bloc_->add(community::ServerBotReadAllRequested{botId, true});
}

QString ServerMembersFacade::readAllLine(const QString& botName) const {
    return readAllWantsLine(theme_.language(), botName);
}

// The id is taken by value because the coroutine goes on after switchReadAll has returned, when a
// reference to the caller's string could be dangling.
QCoro::Task<> ServerMembersFacade::askReadAll(QString botId) {
    const auto guard = lifetime_.guard();
    // A copy, not a pointer into the state: the members may be replaced while the ask is being
    // read, and the label is still needed afterwards.
    std::optional<ServerMember> bot;
    for (const ServerMember& m : bloc_->state().members)
        if (m.userId == botId) bot = m;
    if (!bot) co_return;
    std::optional<BotAsk> ask;
    std::exception_ptr failure;
    try {
        auto reading = bloc_->readBotAsk(bot->username.value_or(bot->userId));
        ask = co_await guarded(guard, std::move(reading));
    } catch (const OwnerGone&) {
        // The facade is gone, so leave without touching a member or raising a signal.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        emit toast(apiFailureLine(lookupAppLocalizations(theme_.language()), failure));
        co_return;
    }
    // Reached after a successful read alone, so `ask` holds a value. A reason made of blanks is
    // trimmed to empty, the same as no reason.
    emit readAllAsked(botId, memberLabelOf(*bot), ask->reason.value_or(QString()).trimmed());
}

void ServerMembersFacade::onState(const community::ServerMembersState& state) {
    // The bulk verbs follow the members as well as the selection.
    emit selectionChanged();
    if (state.left) {
        if (!leftTold_) {
            // Set before navigating, so further states that still say left do not navigate a
            // second time.
            leftTold_ = true;
            navigator_.goServerList();
        }
        return;
    }
    // A state can repeat an action error that was already told. Error E raises a toast, the next
    // state with E stays silent, a state without an error clears the memory, and a later E is told
    // again.
    if (state.actionError && !(lastActionError_ && *lastActionError_ == *state.actionError))
        emit toast((*state.actionError)(lookupAppLocalizations(theme_.language())));
    lastActionError_ = state.actionError;
}

}  // namespace kavru::servers
