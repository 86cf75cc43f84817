/*
 * Implements the server area's ports by handing the work to the window's doors, the picture flow,
 * the database, the server API and the message sender. Picture changes end in settleServerIcon,
 * which turns an outcome into a toast and a yes or no. An invitation first secures a direct
 * conversation and then sends through it. The adapters keep references to services, which must
 * outlive them, and registerServersBindings makes them lazily under their port types.
 */
#include "features/servers/servers_bindings.h"

#include "base/async/spawn.h"
#include "base/registry/service_registry.h"
#include "core/community/server_list_ports.h"
#include "core/conversation/conversation_creation.h"
#include "core/network/conversation_api.h"
#include "core/network/server_api.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/message_sender.h"
#include "features/account/account_bindings.h"
#include "features/shell/view_doors.h"

namespace kavru::servers {

void ServerReportsThroughDoors::reportServer(const QString& serverName, const QString& serverId) {
    doors_.askReportServer(serverName, serverId);
}

// Success and failure text are separate: an outcome that is neither ok nor carries a failure
// returns false without a toast. The language is asked for at this moment, so the toast follows
// the current setting.
bool FlowServerIcons::settleServerIcon(const account::PictureOutcome& outcome) {
    if (outcome.failure) doors_.askToast(outcome.failure->pick(language_()), true);
    return outcome.ok;
}

QCoro::Task<> FlowServerIcons::uploadServerIcon(QString serverId, QByteArray jpeg) {
    auto uploading = api_.uploadIcon(FaceKind::server, serverId, jpeg);
    co_await std::move(uploading);
    // Reached only if the upload did not throw. The refresh is started but not awaited, so the
    // picture flow finishes without waiting for the list.
    spawn(list_.refresh(), "read the server list after a picture");
}

QCoro::Task<bool> FlowServerIcons::pickAndUpload(QString serverId) {
    // The flow lives in this coroutine's frame and so lasts until the awaited run is over.
    account::PictureFlow flow(picker_, cropper_, account::PictureSurface::serverPicture);
    // A plain function that returns the task of uploadServerIcon, which takes its arguments by
    // value, so the captured id is not needed once the call is made. `this` must still live until
    // the upload ends.
    std::function<QCoro::Task<>(QByteArray)> upload = [this, serverId](QByteArray jpeg) {
        return uploadServerIcon(serverId, std::move(jpeg));
    };
    auto running = flow.pickAndUpload(std::move(upload));
    const account::PictureOutcome outcome = co_await std::move(running);
    co_return settleServerIcon(outcome);
}

QCoro::Task<bool> FlowServerIcons::remove(QString serverId) {
    account::PictureFlow flow(picker_, cropper_, account::PictureSurface::serverPicture);
    AvatarApi& api = api_;
    std::function<QCoro::Task<>()> removal = [&api, serverId] { return api.deleteIcon(FaceKind::server, serverId); };
    auto running = flow.run(std::move(removal));
    const account::PictureOutcome outcome = co_await std::move(running);
    co_return settleServerIcon(outcome);
}

QCoro::Task<std::vector<storage::Friend>> ConversationInviteFriends::all() {
    return db_.run(storage::q::getFriends);
}

// A failed listing is thrown to the caller, so it cannot be mistaken for a server without members.
QCoro::Task<QSet<QString>> ConversationInviteFriends::memberIds(QString serverId) {
    auto listing = servers_.listMembers(serverId);
    const std::vector<ServerMember> members = co_await std::move(listing);
    QSet<QString> ids;
    for (const ServerMember& m : members) ids.insert(m.userId);
    co_return ids;
}

QCoro::Task<sync::MessageSendResult> ConversationInviteFriends::send(QString userId, QString text) {
    // Declared outside the try block because the send below needs it after the conversation has
    // been found or made.
    QString conversationId;
    try {
        auto ensuring = conversation::ensureDirectConversation(conversations_, rows_, userId);
        conversationId = co_await std::move(ensuring);
    } catch (...) {
        // Failing to get the conversation becomes an ordinary send result, with the exception kept
        // as its cause; current_exception only has it inside this handler. The send below is
        // outside the try, so anything it throws reaches the caller.
        co_return sync::MessageSendFailure::from(sync::MessageSendFailureReason::unknown, std::current_exception());
    }
    auto sending = sender_.send(conversationId, text, std::nullopt);
    co_return co_await std::move(sending);
}

// The factories look up their services when an adapter is first asked for, so those services need
// not be registered before this call. Each alias lets callers ask for the port without knowing the
// class behind it.
void registerServersBindings(ServiceRegistry& registry, std::function<QString()> language) {
    registry.registerLazySingleton<ServerReportsThroughDoors>(
        [](ServiceRegistry& r) { return std::make_unique<ServerReportsThroughDoors>(r.get<shell::ViewDoors>()); });
    registry.registerAlias<ServerReports, ServerReportsThroughDoors>();
    registry.registerLazySingleton<FlowServerIcons>([language = std::move(language)](ServiceRegistry& r) {
        return std::make_unique<FlowServerIcons>(r.get<account::ImagePicker>(), r.get<account::WindowPictureCropper>(),
                                                 r.get<AvatarApi>(), r.get<community::ServerListActions>(),
                                                 r.get<shell::ViewDoors>(), std::move(language));
    });
    registry.registerAlias<ServerIcons, FlowServerIcons>();
    registry.registerLazySingleton<ConversationInviteFriends>([](ServiceRegistry& r) {
        return std::make_unique<ConversationInviteFriends>(
            r.get<storage::AppDatabase>(), r.get<ServerApi>(), r.get<conversation::ConversationServices>(),
            r.get<conversation::ConversationRows>(), r.get<sync::MessageSender>());
    });
    registry.registerAlias<InviteFriends, ConversationInviteFriends>();
}

}  // namespace kavru::servers
