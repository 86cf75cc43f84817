/*
 * Reads, replaces, copies and shares one server's invite code for QML. load() and regenerate()
 * both run through the coroutine run(), which ends with either code_ or failure_ set, clears busy_
 * and emits changed(). copyLink() and shareLink() work from the stored code_, so they do nothing
 * until a request has succeeded.
 */
#include "features/servers/server_invite_screen.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "features/servers/servers_rules.h"
#include "features/servers/servers_texts.h"
#include "shared/theme/theme_controller.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kavru::servers {

// The id is taken by value so that the coroutine's own frame keeps it alive while the call is
// suspended.
QCoro::Task<ServerInviteCode> ApiServerInviteCodes::sharedCode(QString serverId) {
    auto reading = api_.sharedCode(serverId);
    co_return co_await std::move(reading);
}

QCoro::Task<ServerInviteCode> ApiServerInviteCodes::regenerate(QString serverId) {
    auto asking = api_.regenerate(serverId);
    co_return co_await std::move(asking);
}

void SystemInviteLinkOut::copy(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

bool mayRegenerateInvite(const community::LiveServerPermissions& live, const ServerRouteArgs& args) {
    const auto row = live.permissionsOf(args.serverId);
    // A live row wins even when it grants less: a screen opened with manage_server gets false here
    // once the row lacks it.
    return permits(row ? *row : args.permissions, Permission::manageServer);
}

ServerInviteFacade::ServerInviteFacade(ServerInviteCodes& codes, InviteLinkOut& out, ServersNavigator& navigator,
                                       ThemeController& theme, QString serverId, QString serverName, bool mayRegenerate,
                                       QObject* parent)
    : QObject(parent),
      codes_(codes),
      out_(out),
      navigator_(navigator),
      theme_(theme),
      serverId_(std::move(serverId)),
      serverName_(std::move(serverName)),
      mayRegenerate_(mayRegenerate) {
    connect(&theme_, &ThemeController::languageChanged, this, &ServerInviteFacade::textsChanged);
}

ServerInviteFacade::~ServerInviteFacade() = default;

QString ServerInviteFacade::dialogTitle() const {
    return kInviteToBefore.pick(theme_.language()) + serverName_ + kInviteToAfter.pick(theme_.language());
}

QString ServerInviteFacade::pageIntro() const {
    return kInviteAnyoneBefore.pick(theme_.language()) + serverName_ + kInviteAnyoneAfter.pick(theme_.language());
}

void ServerInviteFacade::load() {
    if (loaded_) return;
    // Set before the read starts, so a second call during the read is ignored as well. busy_ is
    // already true at this point, which also holds off regenerate() until the read ends.
    loaded_ = true;
    spawn(run(false), "server invite code");
}

void ServerInviteFacade::regenerate() {
    if (busy_ || !mayRegenerate_) return;
    // Set here rather than in the coroutine, so a second press is refused at once and the view is
    // told before the request begins.
    busy_ = true;
    emit changed();
    spawn(run(true), "server invite regenerate");
}

QCoro::Task<> ServerInviteFacade::run(bool fresh) {
    const auto guard = lifetime_.guard();
    try {
        auto asking = fresh ? codes_.regenerate(serverId_) : codes_.sharedCode(serverId_);
        ServerInviteCode next = co_await guarded(guard, std::move(asking));
        // Replaced only once the answer is in, so the earlier code stays readable while a new one
        // is being asked for.
        code_ = std::move(next);
        failure_.clear();
    } catch (const OwnerGone&) {
        // The facade is gone when this is caught, so it must leave before the lines below touch
        // any member.
        throw;
    } catch (...) {
        // The failure takes the old code's place.
        code_.reset();
        failure_ = joinFailureMessage(languageOf(theme_.language()), std::current_exception());
    }
    busy_ = false;
    emit changed();
}

void ServerInviteFacade::copyLink() {
    if (!code_) return;
    out_.copy(code_->inviteUrl);
    emit toast(kInviteLinkCopied.pick(theme_.language()));
}

void ServerInviteFacade::shareLink(qreal x, qreal y, qreal width, qreal height) {
    if (!code_) return;
    std::optional<QRectF> anchor;
    if (width > 0 && height > 0) anchor = QRectF(x, y, width, height);
    out_.share(code_->inviteUrl, anchor);
}

}  // namespace kavru::servers
