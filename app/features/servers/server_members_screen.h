#pragma once

// "/servers/{id}/members" as QML sees it: the people grouped under the
// roles shown separately, then the bots; the bans for members who may ban;
// each member's card with its verbs, the role assignment sheet and the
// ownership question.

#include "base/state/state_facade.h"
#include "shared/composer/selection_controller.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "core/community/server_members.h"
#include "features/servers/servers_ports.h"
#endif

#include <memory>
#include <optional>

namespace kavru {
class ThemeController;
}

namespace kavru::servers {

// "3 people · 1 bot · Lab": the people alone without bots; the name alone
// until the members are read.
QString membersSubtitle(TextLanguage lang, int people, int bots, const QString& serverName);

class ServerMembersFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(QString serverName READ serverName CONSTANT)
    // "loading", "ready" or "error".
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    // "members"; "bots" for members who manage the server or when a bot is
    // in it; "banned" for members who may ban.
    Q_PROPERTY(QStringList tabs READ tabs NOTIFY stateChanged)
    // The bots tab: "3 of 10 bots", and the bots ([{id, name, subtitle,
    // switchedOff, readAll, control ("switch", "note", "eye" or "")}]).
    Q_PROPERTY(QString botCountLine READ botCountLine NOTIFY stateChanged)
    Q_PROPERTY(QVariantList botRows READ botRows NOTIFY stateChanged)
    // [{label, rows: [{id, name, color, self, owner, bot}]}]; the label is
    // empty for the only group without a role.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY stateChanged)
    // [{id, name, byLine}].
    Q_PROPERTY(QVariantList bans READ bans NOTIFY stateChanged)
    // The members the user may select for a bulk verb, in the roster's
    // order (people by group, then bots).
    Q_PROPERTY(QStringList selectable READ selectable NOTIFY stateChanged)
    // The page's selection (the selection scope's controller).
    Q_PROPERTY(kavru::SelectionController* selection READ selection CONSTANT)
    // The verbs for every selected member: [{kind ("kick", "ban"), label,
    // key, title, message}].
    Q_PROPERTY(QVariantList bulkVerbs READ bulkVerbs NOTIFY selectionChanged)

public:
    // Every reference must outlive the facade.
    ServerMembersFacade(std::unique_ptr<community::ServerMembersBloc> bloc, community::LiveServerPermissions& live,
                        ServersNavigator& navigator, ThemeController& theme, ServerRouteArgs args,
                        QObject* parent = nullptr);
    ~ServerMembersFacade() override;

    QString serverName() const { return args_.serverName; }
    QString status() const;
    QString errorText() const;
    QString subtitle() const;
    QStringList tabs() const;
    QVariantList sections() const;
    QVariantList bans() const;
    QString botCountLine() const;
    QVariantList botRows() const;
    QStringList selectable() const;
    SelectionController* selection() { return &selection_; }
    QVariantList bulkVerbs() const;

    Q_INVOKABLE void load();
    // One event per selected member, then the selection is cleared.
    Q_INVOKABLE void runBulk(const QString& kind);
    Q_INVOKABLE void retry() { load(); }
    Q_INVOKABLE void back() { navigator_.back(); }
    // The member's card (see memberCardOf).
    Q_INVOKABLE QVariantMap card(const QString& userId) const;
    // "" when done, "roles" or "transfer" for the view to open.
    Q_INVOKABLE QString runVerb(const QString& userId, const QString& kind);
    Q_INVOKABLE QVariantList roleRows(const QString& userId) const;
    // "Roles — name", or "Roles" for a member no longer listed.
    Q_INVOKABLE QString roleSheetTitle(const QString& userId) const;
    Q_INVOKABLE void setRole(const QString& userId, const QString& roleId, bool held);
    // {title, message, confirm, nameToType}.
    Q_INVOKABLE QVariantMap transferQuestion(const QString& userId) const;
    // After the typed-name question.
    Q_INVOKABLE void transfer(const QString& userId);
    Q_INVOKABLE void unban(const QString& userId);
    // A bot's read-all switch: off at once; on after the bot's ask has been
    // read and the user consents (readAllAsked; a failed read is a toast).
    Q_INVOKABLE void switchReadAll(const QString& botId, bool on);
    // The user allowed the bot to read every message.
    Q_INVOKABLE void allowReadAll(const QString& botId);
    // The consent's line for the bot named `botName`.
    Q_INVOKABLE QString readAllLine(const QString& botName) const;

signals:
    void toast(const QString& text);
    // The consent to ask before the bot reads every message; `reason` is
    // its maker's, or empty.
    void readAllAsked(const QString& botId, const QString& botName, const QString& reason);
    void selectionChanged();

private:
    void onState(const community::ServerMembersState& state);
    QCoro::Task<> askReadAll(QString botId);
    // People under their groups, then the bots.
    std::vector<ServerMember> rosterOrder() const;
    std::optional<Permissions> permissions() const;

    std::unique_ptr<community::ServerMembersBloc> bloc_;
    community::LiveServerPermissions& live_;
    ServersNavigator& navigator_;
    ThemeController& theme_;
    ServerRouteArgs args_;
    std::optional<community::FailureText> lastActionError_;
    bool leftTold_ = false;
    SelectionController selection_;
    Lifetime lifetime_;
};

}  // namespace kavru::servers
