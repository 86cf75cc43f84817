/*
 * Backs a server's menu and its notification submenu for QML. The first facade follows whether the
 * server has a picture, answers with the verbs that fit, and runs the picture's setting and
 * removal as coroutines that end in a toast. The second lives for one opening: it passes on the
 * level menu's changes and saves a chosen level.
 */
#include "features/servers/server_menu.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "features/servers/servers_rules.h"
#include "features/servers/servers_texts.h"
#include "shared/theme/theme_controller.h"

namespace kavru::servers {

ServerMenuFacade::ServerMenuFacade(ServerMenuDeps deps, QString serverId, QObject* parent)
    : QObject(parent), deps_(deps), serverId_(std::move(serverId)) {
    stampSub_ = deps_.faces.watchStamp(FaceKind::server, serverId_, [this](std::optional<QString> stamp) {
        const bool has = stamp && !stamp->isEmpty();
        // Just the switch between having and not having a picture counts: going from stamp "a" to
        // "b" signals nothing, while "a" to empty or none does.
        if (has == hasPicture_) return;
        hasPicture_ = has;
        emit changed();
    });
}

ServerMenuFacade::~ServerMenuFacade() {
    stampSub_.cancel();
}

QStringList ServerMenuFacade::verbs() const {
    const auto row = deps_.permissions.permissionsOf(serverId_);
    // A server without a live row is treated like a row without permissions, so the verbs are
    // still worked out.
    return serverMenuVerbs(row ? *row : std::nullopt, hasPicture_);
}

void ServerMenuFacade::setPicture() {
    spawn(runSet(), "set a server's picture");
}

void ServerMenuFacade::removePicture() {
    spawn(runRemove(), "remove a server's picture");
}

QCoro::Task<> ServerMenuFacade::runSet() {
    const auto guard = lifetime_.guard();
    auto running = deps_.icons.pickAndUpload(serverId_);
    const bool set = co_await guarded(guard, std::move(running));
    // False means no picture was set, and the menu stays silent.
    if (set) emit toast(kServerPictureUpdated.pick(deps_.theme.language()));
}

QCoro::Task<> ServerMenuFacade::runRemove() {
    const auto guard = lifetime_.guard();
    auto running = deps_.icons.remove(serverId_);
    const bool removed = co_await guarded(guard, std::move(running));
    if (!removed) co_return;
    // Started on its own and not awaited, so the toast does not wait for the list to be read.
    spawn(deps_.list.refresh(), "read the server list after a picture");
    emit toast(kServerPictureRemoved.pick(deps_.theme.language()));
}

ServerLevelMenuFacade::ServerLevelMenuFacade(community::NotificationLevels& levels, ThemeController& theme,
                                             QString serverId, QObject* parent)
    : QObject(parent),
      menu_(levels, lookupAppLocalizations(theme.language()), community::NotificationLevelScope::server,
            std::move(serverId)) {
    // Listening starts before open(), so no change made while opening is missed.
    sub_ = menu_.stream().listen([this](const community::NotificationLevelMenuState&) { emit changed(); });
    spawn(menu_.open(), "read a server's notification level");
}

ServerLevelMenuFacade::~ServerLevelMenuFacade() {
    // Listening stops before the menu closes, so closing cannot signal from a facade being
    // destroyed.
    sub_.cancel();
    menu_.close();
}

QVariantList ServerLevelMenuFacade::rows() const {
    QVariantList out;
    for (const community::NotificationLevelRow& row : menu_.state().rows) {
        out.push_back(QVariantMap{{"key", community::notificationLevelRowKey(row.choice)},
                                  {"choice", row.choice.key},
                                  {"label", row.choice.label},
                                  {"subtitle", row.choice.description.value_or(QString())},
                                  {"ticked", row.marked}});
    }
    return out;
}

void ServerLevelMenuFacade::choose(const QString& key) {
    spawn(runChoose(key), "save a server's notification level");
}

QCoro::Task<> ServerLevelMenuFacade::runChoose(QString key) {
    const auto guard = lifetime_.guard();
    auto saving = menu_.choose(std::move(key));
    const std::optional<QString> failure = co_await guarded(guard, std::move(saving));
    // A value here is the line of a failed save; an empty result means it was saved, and nothing
    // is raised.
    if (failure) emit saveFailed(*failure);
}

}  // namespace kavru::servers
