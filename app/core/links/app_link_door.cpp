#include "core/links/app_link_door.h"

#include "base/async/event_loop.h"
#include "base/async/guarded.h"
#include "core/links/app_links.h"

namespace kavru {

AppLinkDoor::AppLinkDoor(session::AuthSession& session, QString webHost)
    : session_(session), webHost_(std::move(webHost)) {}

std::optional<QString> AppLinkDoor::signedInAccount() const {
    const auto* signedIn = std::get_if<session::Authenticated>(&session_.state());
    if (!signedIn || signedIn->signingOut) return std::nullopt;
    return signedIn->userId;
}

bool AppLinkDoor::open(const QUrl& uri, LinkHere* here, std::optional<QString> confirmedBy,
                       std::function<void(std::exception_ptr)> onJoinFailed) {
    if (const auto token = inviteTokenFromUri(uri, webHost_)) {
        if (isServerInviteCode(*token)) {
            if (here) {
                here->showJoinServer(*token);
            } else {
                session_.add(session::ExternalInviteTokenReceived{*token});
            }
        } else if (here && confirmedBy) {
            // A conversation invite joins only when the user confirmed it
            // from a message; one handed over from outside is ignored.
            session_.add(session::ConversationInviteJoinConfirmed{*token, *confirmedBy, std::move(onJoinFailed)});
        }
        return true;
    }
    if (const auto name = botNameFromUri(uri)) {
        if (here) {
            here->push(addLinkLocation(*name));
        } else {
            session_.add(session::ExternalAddLinkReceived{*name});
        }
        return true;
    }
    return false;
}

QCoro::Task<> PendingInvite::open(QString code) {
    const QString normal = normalizeServerInviteCode(code).value_or(code);
    if (showing_ == normal) co_return;
    if (navigator_.topLocation() == joinLocation(normal)) co_return;
    showing_ = normal;
    navigator_.go(QStringLiteral("/servers"));
    auto guard = lifetime_.guard();
    try {
        auto shown = navigator_.showJoinServer(normal);
        co_await guarded(guard, std::move(shown));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {}
    showing_.reset();
}

void PendingAddLink::open(const QString& name) {
    const QString location = addLinkLocation(name);
    if (navigator_.topLocation() == location) return;
    navigator_.go(QStringLiteral("/home"));
    postToThisThread([this, guard = lifetime_.guard(), location] {
        if (guard.alive()) navigator_.push(location);
    });
}

}  // namespace kavru
