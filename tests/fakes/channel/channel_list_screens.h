/*
 * Stands in for everything a channel list and a channel exceptions page talk to, so a test can
 * drive both without a service. The fake holders turn each incoming request into a line of text
 * and emit only the states they are handed, so a request never changes what is on screen. The
 * screens object builds a facade over such a holder, returns it to QML, and reports the recorded
 * lines joined by "|". Keychain, collapsed sections, voice presence and levels belong to the
 * screens object and outlive a single opening, so closing and reopening must put back what an
 * earlier opening changed.
 */
#pragma once

// "ChannelListScreens": a server's channel list over a holder the test
// fills and whose requests it reads, collapsed sections in memory, voice
// occupants and notification levels the test sets (reads and writes can
// fail or wait), for Qt Quick tests and the gallery.

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/completer.h"
#include "base/json/json.h"
#include "base/stream/subscription.h"
#include "core/community/notification_levels.h"
#include "features/channel/channel_list.h"
#include "features/channel/channel_overrides_page.h"
#include "platform/keychain/memory_keychain_store.h"
#endif

#include <QCoreApplication>
#include <QQmlEngine>
#include <QVariantMap>

#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>

namespace kavru::channel::test {

// The channel list's holder: shows what the test sets and writes down each
// request it is sent.
class FakeChannelsHolder final : public community::ServerChannelsRequests {
public:
    FakeChannelsHolder() : Bloc(community::ServerChannelsInitial{}) {
        on<community::ServerChannelsLoadRequested>([this](const auto&) { requests << "load"; });
        on<community::ServerChannelsRefreshRequested>([this](const auto&) { requests << "refresh"; });
        on<community::ServerChannelsPermissionsNudged>([this](const auto&) { requests << "nudge"; });
        on<community::ServerChannelCreateRequested>([this](const community::ServerChannelCreateRequested& e) {
            requests << "create " + toString(e.kind) + " " + e.name;
        });
        on<community::ServerChannelRenameRequested>([this](const community::ServerChannelRenameRequested& e) {
            requests << "rename " + e.channelId + " " + e.name;
        });
        on<community::ServerChannelDeleteRequested>(
            [this](const community::ServerChannelDeleteRequested& e) { requests << "delete " + e.channelId; });
        // The new order is one entry with the ids joined by commas, such as "reorder
        // c-news,c-general", so it stays a single item when the requests are joined by "|".
        on<community::ServerChannelsReorderRequested>([this](const community::ServerChannelsReorderRequested& e) {
            requests << "reorder " + e.channelIds.join(",");
        });
        // Accepted without a record, so unread counts don't mix with the requests a test compares.
        on<community::ServerChannelsUnreadChanged>([](const auto&) {});
    }
    // Replaces the whole state: rows and error arrive together, so an error can stand over rows
    // that are still listed, and passing no error clears an earlier one.
    void show(std::vector<community::ServerChannelRow> rows, std::optional<community::FailureText> error) {
        community::ServerChannelsReady ready;
        ready.rows = std::move(rows);
        ready.error = std::move(error);
        emitState(std::move(ready));
    }
    QStringList requests;
};

// The service's levels: reads answer the level set (inherited unless
// set), or fail, or wait for the test; writes succeed or fail.
class FakeChannelLevels final : public community::NotificationLevels {
public:
    QCoro::Task<NotificationLevelState> serverLevel(QString) override {
        co_return NotificationLevelState{NotificationLevel::everyMessage, false};
    }
    QCoro::Task<NotificationLevelState> channelLevel(QString channelId) override {
        // The flag is looked at once, when the read starts. A read that began while it was set
        // stays in `held` until release(), and one that began before is not affected.
        if (holdReads) {
            Completer<void> turn;
            held.push_back(turn);
            co_await turn.future();
        }
        // Checked after the wait, so a test can hold a read, then set `failReads`, then release it
        // to see a late failure.
        if (failReads) throw std::runtime_error("no connection");
        const auto it = levels.find(channelId);
        // A channel missing from `levels` answers with the inherited mark set to true; one that
        // has an entry answers with its own level and the mark false.
        if (it == levels.end()) co_return NotificationLevelState{NotificationLevel::everyMessage, true};
        co_return NotificationLevelState{it->second, false};
    }
    QCoro::Task<void> setServerLevel(QString, NotificationLevel) override { co_return; }
    QCoro::Task<void> setChannelLevel(QString channelId, NotificationLevel level) override {
        // Recorded before the failure check, so a refused write still shows in `writes`. `levels`
        // is left alone: a later read answers what the test put there, not what was written.
        writes << channelId + " " + QString::fromLatin1(wireName(level));
        if (failWrites) throw std::runtime_error("no connection");
        co_return;
    }
    void release() {
        // Cleared before the queue is drained, so a read that starts while the others resume goes
        // straight through instead of joining the queue this loop is emptying.
        holdReads = false;
        while (!held.empty()) {
            Completer<void> turn = held.front();
            // Taken off the queue before it is completed, so `held` no longer lists a read whose
            // waiter is already running again.
            held.pop_front();
            turn.complete();
        }
    }

    std::map<QString, NotificationLevel> levels;
    bool failReads = false;
    bool failWrites = false;
    bool holdReads = false;
    std::deque<Completer<void>> held;
    QStringList writes;
};

inline community::ServerChannelRow listFixtureRow(const char* id, const char* name, ChannelKind kind,
                                                  bool manage = true) {
    community::ServerChannelRow row;
    row.id = QString::fromUtf8(id);
    row.name = QString::fromUtf8(name);
    row.kind = kind;
    // `manage` adds only the right to manage channels. Viewing and connecting are granted either
    // way, and to text and secret rows as well as voice ones.
    row.permissions = manage ? Permissions{Permission::viewChannel, Permission::manageChannels, Permission::connect}
                             : Permissions{Permission::viewChannel, Permission::connect};
    return row;
}

// A channel's exceptions holder: shows the state the test sets and writes
// down each request it is sent.
class FakeOverridesHolder final : public Bloc<community::ChannelOverridesState, community::ChannelOverridesEvent> {
public:
    FakeOverridesHolder() : Bloc(community::ChannelOverridesState{}) {
        on<community::ChannelOverridesLoadRequested>([this](const auto&) { requests << "load"; });
        // Left out of the record, unlike the channel list's holder, which writes "nudge" for its
        // own permissions event.
        on<community::ChannelOverridesPermissionsNudged>([](const auto&) {});
        on<community::ChannelOverrideSetRequested>([this](const community::ChannelOverrideSetRequested& e) {
            requests << "set " + e.channelOverride.targetId + " allow " + e.channelOverride.allow.cache() + " deny " +
                            e.channelOverride.deny.cache();
        });
        on<community::ChannelOverrideRemoveRequested>(
            [this](const community::ChannelOverrideRemoveRequested& e) { requests << "remove " + e.targetId; });
    }
    void show(community::ChannelOverridesState state) { emitState(std::move(state)); }
    QStringList requests;
};

inline Role overridesFixtureRole(const char* id, const char* name, int64_t position, std::optional<int64_t> color,
                                 bool everyone = false) {
    Role role;
    role.id = QString::fromUtf8(id);
    role.name = QString::fromUtf8(name);
    role.position = position;
    role.color = color;
    role.isEveryone = everyone;
    return role;
}

inline ServerMember overridesFixtureMember(const char* id, const char* name, QStringList roles, bool owner = false) {
    ServerMember member;
    member.userId = QString::fromUtf8(id);
    member.displayName = QString::fromUtf8(name);
    member.roleIds = std::move(roles);
    member.role = owner ? ServerRole::owner : ServerRole::member;
    return member;
}

// A server with the everyone role, Helpers (1), Moderators (3) and Admins
// (5); its owner Oya, Ada (Helpers) and Bora (Admins); exceptions for
// everyone (2 allowed, 1 denied), Admins (nothing set), Ada (1 denied) and
// a member who has left. The user ranks at 3 unless `owner`.
inline community::ChannelOverridesState overridesFixtureState(bool owner) {
    community::ChannelOverridesState state;
    state.status = community::ChannelOverridesStatus::ready;
    state.roles = {overridesFixtureRole("r-helpers", "Helpers", 1, 0x1ABC9C),
                   overridesFixtureRole("r-mods", "Moderators", 3, 0x3498DB),
                   overridesFixtureRole("r-admins", "Admins", 5, 0xE67E22),
                   overridesFixtureRole("r-everyone", "@everyone", 0, std::nullopt, true)};
    state.members = {overridesFixtureMember("u-oya", "Oya", {}, true),
                     overridesFixtureMember("u-ada", "Ada", {"r-helpers"}),
                     overridesFixtureMember("u-bora", "Bora", {"r-admins"})};
    // Rank 3 equals the position of Moderators, so the fixture has a role below the user (Helpers,
    // 1), one level with them and one above (Admins, 5).
    state.rank = owner ? community::Rank::owner() : community::Rank{3, false};
    state.overrides = {ChannelOverride{OverrideTarget::role, "r-everyone",
                                       Permissions{Permission::sendMessages, Permission::addReactions},
                                       Permissions{Permission::attachFiles}},
                       ChannelOverride{OverrideTarget::role, "r-admins", {}, {}},
                       ChannelOverride{OverrideTarget::member, "u-ada", {}, Permissions{Permission::connect}},
                       ChannelOverride{OverrideTarget::member, "u-gone", Permissions{Permission::connect}, {}}};
    return state;
}

class ChannelListScreens : public QObject {
    Q_OBJECT
public:
    explicit ChannelListScreens(ThemeController& theme) : theme_(theme), collapsed_(keychain_) {}
    // Closing here lets waiting reads finish while the members they use still exist; member
    // destruction alone would not run the event loop.
    ~ChannelListScreens() override { close(); }

    // `setup`: "manage" (the user may manage channels, default true);
    // "empty" (no channels); "failure" (a failed refresh over the rows);
    // "only" ("voice": only voice channels); "collapsed" (kinds).
    // Without "empty" the server has text channels general, random (unread),
    // news (2 mentions) and quiet (unread, silenced), a secret channel the
    // user reads and one with two chosen readers the user does not read,
    // voice channels lounge (three inside, one sharing) and stage.
    Q_INVOKABLE QObject* open(const QVariantMap& setup) {
        // Also closes an open exceptions page and ends any hold on level reads. A test therefore
        // calls openOverrides() and holdLevelReads() after open(), and the failure switches too,
        // since they are reset just below.
        close();
        const bool manage = setup.value(QStringLiteral("manage"), true).toBool();
        holder_ = std::make_unique<FakeChannelsHolder>();
        levels_.writes.clear();
        levels_.failReads = false;
        levels_.failWrites = false;
        levels_.levels[QStringLiteral("c-random")] = NotificationLevel::mentionsOnly;
        // Folded before the facade is built, so it starts with these sections already collapsed
        // rather than seeing them change.
        for (const QVariant& kind : setup.value(QStringLiteral("collapsed")).toList()) collapsedNow(kind.toString());
        presence_.apply(
            Json{{"channel_id", "v-lounge"},
                 {"occupants", Json::array({Json{{"user_id", "u-ada"}, {"display_name", "Ada"}, {"is_sharing", true}},
                                            Json{{"user_id", "u-bora"}, {"display_name", "Bora"}},
                                            Json{{"user_id", "u-cem"}, {"display_name", "Cem"}}})}});
        facade_ = std::make_unique<ChannelListFacade>(*holder_, theme_, collapsed_, presence_, levels_,
                                                      QStringLiteral("s1"), manage);
        // QML takes ownership of a parentless object returned from an invokable method, and its
        // garbage collector could then delete what the unique_ptr also deletes.
        QQmlEngine::setObjectOwnership(facade_.get(), QQmlEngine::CppOwnership);
        std::optional<community::FailureText> failure;
        if (setup.value(QStringLiteral("failure")).toBool())
            failure = community::FailureText::of(TextPair{"Couldn't reach the server.", "Sunucuya ulaşılamadı."});
        // "empty" wins over "only", and "failure" combines with either: with both "empty" and
        // "failure" the error stands over no rows at all.
        holder_->show(setup.value(QStringLiteral("empty")).toBool() ? std::vector<community::ServerChannelRow>{}
                                                                    : sampleRows(manage, setup),
                      failure);
        return facade_.get();
    }

    // `setup`: "owner" (the user owns the server), "status" ("loading",
    // "error", "empty": no exceptions), "saving".
    Q_INVOKABLE QObject* openOverrides(const QVariantMap& setup) {
        closeOverrides();
        overridesHolder_ = std::make_unique<FakeOverridesHolder>();
        overrides_ = std::make_unique<ChannelOverridesFacade>(*overridesHolder_, theme_, QStringLiteral("general"));
        QQmlEngine::setObjectOwnership(overrides_.get(), QQmlEngine::CppOwnership);
        // The route's back button: a record among the holder's requests.
        overrides_->onBack = [holder = overridesHolder_.get()] { holder->requests << QStringLiteral("back"); };
        community::ChannelOverridesState state = overridesFixtureState(setup.value(QStringLiteral("owner")).toBool());
        const QString status = setup.value(QStringLiteral("status")).toString();
        // Only the status changes here: roles, members and exceptions from the fixture stay in the
        // state while it is loading or in error. "empty" does the reverse, keeping the ready
        // status and dropping the exceptions.
        if (status == QLatin1String("loading")) state.status = community::ChannelOverridesStatus::loading;
        if (status == QLatin1String("error")) {
            state.status = community::ChannelOverridesStatus::error;
            state.error = community::FailureText::of(TextPair{"No connection.", "Bağlantı yok."});
        }
        if (status == QLatin1String("empty")) state.overrides.clear();
        state.saving = setup.value(QStringLiteral("saving")).toBool();
        overridesHolder_->show(std::move(state));
        return overrides_.get();
    }
    Q_INVOKABLE QString overrideRequests() const {
        // Empty both when no page is open and when an open page has sent nothing, so read it
        // before closing.
        return overridesHolder_ ? overridesHolder_->requests.join(QLatin1Char('|')) : QString();
    }
    Q_INVOKABLE void closeOverrides() {
        // The facade goes first because it was built on a reference to the holder; the holder is
        // then closed before it is destroyed. With nothing open, each step does nothing.
        overrides_.reset();
        if (overridesHolder_) overridesHolder_->close();
        overridesHolder_.reset();
    }

    Q_INVOKABLE QString requests() const { return holder_ ? holder_->requests.join(QLatin1Char('|')) : QString(); }
    Q_INVOKABLE QString levelWrites() const { return levels_.writes.join(QLatin1Char('|')); }
    Q_INVOKABLE void failLevelReads(bool fail) { levels_.failReads = fail; }
    Q_INVOKABLE void failLevelWrites(bool fail) { levels_.failWrites = fail; }
    Q_INVOKABLE void holdLevelReads() { levels_.holdReads = true; }
    Q_INVOKABLE void releaseLevelReads() { levels_.release(); }
    Q_INVOKABLE bool isCollapsed(const QString& kind) const {
        return collapsed_.isCollapsed(QStringLiteral("s1"), kind);
    }
    // Lets every collapse started so far settle.
    Q_INVOKABLE void settle() {
        // Several rounds, because work resumed in one round may post more for the next. The count
        // is a bound, not a wait: processEvents() returns once nothing is pending.
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    }

    Q_INVOKABLE void close() {
        closeOverrides();
        // Held reads are let go and given time to run before the facade is destroyed, so none is
        // left suspended when it goes.
        levels_.release();
        settle();
        facade_.reset();
        if (holder_) holder_->close();
        holder_.reset();
        // The collapsed state lives in members that outlast the facade, so each section is
        // expanded again; otherwise the next open() would inherit the folds of the last one.
        for (const QString& kind : {QStringLiteral("text"), QStringLiteral("secret"), QStringLiteral("voice")})
            spawn(collapsed_.setCollapsed(QStringLiteral("s1"), kind, false), "expand a section");
        settle();
    }

private:
    void collapsedNow(const QString& kind) {
        spawn(collapsed_.setCollapsed(QStringLiteral("s1"), kind, true), "collapse a section");
        // spawn() doesn't wait for the change, so the loop is run here before the caller moves on
        // to the next kind or builds the facade.
        settle();
    }

    // Rows come in the order text, secret, voice. `manage` reaches each of them, so the rows agree
    // with the flag given to the facade.
    static std::vector<community::ServerChannelRow> sampleRows(bool manage, const QVariantMap& setup) {
        using community::ServerChannelRow;
        std::vector<ServerChannelRow> rows;
        const bool onlyVoice = setup.value(QStringLiteral("only")).toString() == QLatin1String("voice");
        if (!onlyVoice) {
            rows.push_back(listFixtureRow("c-general", "general", ChannelKind::text, manage));
            ServerChannelRow random = listFixtureRow("c-random", "random", ChannelKind::text, manage);
            random.unread = 1;
            rows.push_back(random);
            ServerChannelRow news = listFixtureRow("c-news", "announcements-and-long-news", ChannelKind::text, manage);
            news.unread = 1;
            news.mentions = 2;
            rows.push_back(news);
            ServerChannelRow quiet = listFixtureRow("c-quiet", "quiet", ChannelKind::text, manage);
            quiet.unread = 1;
            quiet.silenced = true;
            rows.push_back(quiet);
            ServerChannelRow plans = listFixtureRow("x-plans", "plans", ChannelKind::secret, manage);
            plans.readers = ReaderList{{"u-owner", "u-me"}, 1, true, {}};
            plans.unread = 3;
            plans.mentions = 1;
            rows.push_back(plans);
            ServerChannelRow vault = listFixtureRow("x-vault", "vault", ChannelKind::secret, manage);
            // The list includes the owner: u-owner with u-ada and u-bora makes two chosen readers.
            // The false marks that the user is not among them, where plans has true.
            vault.readers = ReaderList{{"u-owner", "u-ada", "u-bora"}, 1, false, {}};
            rows.push_back(vault);
        }
        // The id must match the channel_id given to the presence store in open(), or the three
        // occupants would not belong to this row. The stage row has no occupants there.
        rows.push_back(listFixtureRow("v-lounge", "lounge", ChannelKind::voice, manage));
        rows.push_back(listFixtureRow("v-stage", "stage", ChannelKind::voice, manage));
        return rows;
    }

    ThemeController& theme_;
    // Declared ahead of `collapsed_`, which is constructed from it: members are built in
    // declaration order and destroyed in reverse.
    MemoryKeychainStore keychain_;
    CollapsedSectionsService collapsed_;
    social::VoicePresenceStore presence_;
    FakeChannelLevels levels_;
    std::unique_ptr<FakeChannelsHolder> holder_;
    std::unique_ptr<ChannelListFacade> facade_;
    std::unique_ptr<FakeOverridesHolder> overridesHolder_;
    std::unique_ptr<ChannelOverridesFacade> overrides_;
};

}  // namespace kavru::channel::test
