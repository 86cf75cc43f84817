/*
 * Gives QML the server list as maps and strings, and passes its actions on to the list's ports and
 * the navigator. The getters keep no copy of the list: each one reads the holder's current state
 * through ready() and returns an empty or default value while there is none. State changes, a
 * language change and new mention counts are all announced by the one signal stateChanged, after
 * which QML reads the getters again. The free functions build channel and join locations and take
 * a channel location apart.
 */
#include "features/servers/server_list_screen.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "features/servers/servers_rules.h"
#include "features/servers/servers_texts.h"
#include "shared/theme/theme_controller.h"

#include <QUrl>

namespace kavru::servers {

QString joinServerLocation(const QString& code) {
    // Encoding keeps the code within one path segment: "a/b" becomes "a%2Fb" instead of adding a
    // segment.
    return QStringLiteral("/servers/join/") + QString::fromUtf8(QUrl::toPercentEncoding(code));
}

QString channelLocation(const QString& serverId, const QString& channelId) {
    return QStringLiteral("/servers/") + QString::fromUtf8(QUrl::toPercentEncoding(serverId)) +
           QStringLiteral("/channels/") + QString::fromUtf8(QUrl::toPercentEncoding(channelId));
}

// The inverse of channelLocation for one server. With the server id "s1",
// "/servers/s1/channels/c%2F1" gives "c/1", while "/servers/s1/channels/c1/info" and a location
// under another server give an empty string.
QString openChannelIdOf(const QString& location, const QString& serverId) {
    const QString prefix = QStringLiteral("/servers/") + QString::fromUtf8(QUrl::toPercentEncoding(serverId)) +
                           QStringLiteral("/channels/");
    if (!location.startsWith(prefix)) return {};
    const QString rest = location.mid(prefix.size());
    // Tested before decoding, so an encoded slash inside the id is kept and only a real further
    // segment is refused.
    if (rest.isEmpty() || rest.contains(QLatin1Char('/'))) return {};
    return QUrl::fromPercentEncoding(rest.toUtf8());
}

ServerListFacade::ServerListFacade(StateHolder<community::ServerListState>& list, community::ServerListActions& actions,
                                   ServersNavigator& navigator, ThemeController& theme, QString supportAddress,
                                   QObject* parent)
    : StateFacade(parent),
      list_(list),
      actions_(actions),
      navigator_(navigator),
      theme_(theme),
      supportAddress_(std::move(supportAddress)) {
    follow(list_);
    // Initials, taken-down lines and the failure line are made in the current language, so a
    // language change has to make QML read them again just as a new state does.
    connect(&theme_, &ThemeController::languageChanged, this, &ServerListFacade::stateChanged);
}

ServerListFacade::~ServerListFacade() {
    // Ends the following before this class's own members are destroyed.
    stopFollowing();
}

const community::ServerListReady* ServerListFacade::ready() const {
    // The pointer leads into the holder's own state and is null while loading. Use it at once and
    // do not keep it past a state change or a co_await.
    return std::get_if<community::ServerListReady>(&list_.state());
}

QString ServerListFacade::phase() const {
    return ready() ? QStringLiteral("ready") : QStringLiteral("loading");
}

QVariantList ServerListFacade::rows() const {
    QVariantList out;
    const auto* r = ready();
    if (!r) return out;
    for (const auto& row : r->servers) {
        out.push_back(QVariantMap{{"id", row.id},
                                  {"name", row.name},
                                  {"initials", community::ServerRow::initialsFor(row.name, theme_.language())},
                                  {"mentions", mentions_.value(row.id, 0).toInt()}});
    }
    return out;
}

QVariantList ServerListFacade::takenDown() const {
    QVariantList out;
    const auto* r = ready();
    if (!r) return out;
    const TextLanguage lang = languageOf(theme_.language());
    for (const auto& row : r->takenDown) {
        out.push_back(QVariantMap{{"id", row.id},
                                  {"name", row.name},
                                  {"initials", community::ServerRow::initialsFor(row.name, theme_.language())},
                                  {"line", takenDownLine(lang, row.reason)}});
    }
    return out;
}

QVariantList ServerListFacade::entries() const {
    QVariantList out;
    // Openable servers come first and taken-down ones after them. The two kinds carry different
    // keys, "mentions" for the first and "line" for the second, so the added flag tells a delegate
    // which to read.
    for (const QVariant& row : rows()) {
        QVariantMap entry = row.toMap();
        entry.insert(QStringLiteral("takenDown"), false);
        out.push_back(entry);
    }
    for (const QVariant& row : takenDown()) {
        QVariantMap entry = row.toMap();
        entry.insert(QStringLiteral("takenDown"), true);
        out.push_back(entry);
    }
    return out;
}

bool ServerListFacade::empty() const {
    const auto* r = ready();
    // False while loading, so that a list not read yet is not mistaken for one without servers. A
    // list with only taken-down servers is not empty either.
    return r && r->servers.empty() && r->takenDown.empty();
}

QString ServerListFacade::failureText() const {
    const auto* r = ready();
    if (!r) return {};
    return r->failureLine(languageOf(theme_.language())).value_or(QString());
}

void ServerListFacade::load() {
    actions_.load();
}

void ServerListFacade::refresh() {
    if (refreshing_) return;
    // Set before the coroutine starts, so a second pull during a refresh does not start another
    // read.
    refreshing_ = true;
    emit refreshingChanged();
    spawn(runRefresh(), "server list refresh");
}

QCoro::Task<> ServerListFacade::runRefresh() {
    // Taken before the wait, so that the facade's end during the refresh surfaces as OwnerGone;
    // that is rethrown, since the lines after the try block write to members.
    const auto guard = lifetime_.guard();
    try {
        auto refreshing = actions_.refresh();
        co_await guarded(guard, std::move(refreshing));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // The list shows its own failure.
    }
    // Reached after success and failure alike, so a failed refresh also ends the indicator.
    refreshing_ = false;
    emit refreshingChanged();
}

void ServerListFacade::openServer(const QString& serverId) {
    const auto* r = ready();
    if (!r) return;
    // Only openable servers are searched, so the id of a taken-down or unlisted server opens
    // nothing.
    for (const auto& row : r->servers) {
        if (row.id == serverId) {
            navigator_.openServer(serverArgsOf(row));
            return;
        }
    }
}

void ServerListFacade::deleteServer(const QString& serverId) {
    actions_.remove(serverId);
}

void ServerListFacade::leaveServer(const QString& serverId) {
    actions_.leave(serverId);
}

QVariantMap ServerListFacade::serverArgs(const QString& serverId) const {
    // These defaults stay in place while loading and for an id not among the openable servers: an
    // empty name, no ownership, and the verbs of a plain member with no known permissions. The map
    // therefore has all four keys in every case.
    QVariantMap out{{"serverId", serverId},
                    {"serverName", QString()},
                    {"isOwner", false},
                    {"verbs", serverActionVerbs(ServerRole::member, std::nullopt)}};
    const auto* r = ready();
    if (!r) return out;
    for (const auto& row : r->servers) {
        if (row.id != serverId) continue;
        out.insert(QStringLiteral("serverName"), row.name);
        out.insert(QStringLiteral("isOwner"), row.role == ServerRole::owner);
        out.insert(QStringLiteral("verbs"), serverActionVerbs(row.role, row.permissions));
        break;
    }
    return out;
}

QString ServerListFacade::leaveMessage(const QString& serverName) const {
    return kLeaveBefore.pick(theme_.language()) + serverName + kLeaveAfter.pick(theme_.language());
}

QString ServerListFacade::takenDownMessage(const QString& serverId) const {
    const auto* r = ready();
    if (!r) return {};
    for (const auto& row : r->takenDown) {
        // The qualifier is needed: inside the class the plain name finds this method, which hides
        // the free function that builds the text.
        if (row.id == serverId)
            return servers::takenDownMessage(languageOf(theme_.language()), row.name, row.reason, supportAddress_);
    }
    return {};
}

void ServerListFacade::setMentionCounts(const QVariantMap& counts) {
    // The whole map is replaced, not merged, so a server left out of the new counts goes back to
    // 0.
    mentions_ = counts;
    emit stateChanged();
}

}  // namespace kavru::servers
