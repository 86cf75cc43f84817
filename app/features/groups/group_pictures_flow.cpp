/*
 * Runs a group's picture changes through the account's PictureFlow and sends the result to the
 * service. FlowGroupPictures gives the flow a callback that calls GroupIcons, waits for the
 * outcome, and lets settle turn it into a possible toast and a plain success flag for the caller.
 * ApiGroupIcons carries out the calls on the avatar API, and the registration at the end wires
 * these together lazily.
 */
#include "features/groups/group_pictures_flow.h"

#include "base/registry/service_registry.h"
#include "core/network/conversation_api.h"
#include "features/account/account_bindings.h"
#include "features/shell/view_doors.h"
#include "shared/theme/theme_controller.h"

namespace kavru::groups {

QCoro::Task<> ApiGroupIcons::upload(QString groupId, QByteArray jpeg) {
    // Awaiting here keeps groupId and jpeg alive in this coroutine until the request has ended.
    auto uploading = api_.uploadIcon(FaceKind::group, groupId, jpeg);
    co_await std::move(uploading);
}

QCoro::Task<> ApiGroupIcons::remove(QString groupId) {
    auto deleting = api_.deleteIcon(FaceKind::group, groupId);
    co_await std::move(deleting);
}

bool FlowGroupPictures::settle(const account::PictureOutcome& outcome) {
    // An outcome that is neither ok nor a failure returns false without a toast.
    if (outcome.failure) doors_.askToast(outcome.failure->pick(language_()), true);
    return outcome.ok;
}

QCoro::Task<bool> FlowGroupPictures::pickAndUpload(QString conversationId) {
    // The flow lives in this coroutine's frame, so it outlasts the task awaited below.
    account::PictureFlow flow(picker_, cropper_, account::PictureSurface::groupPicture);
    GroupIcons& icons = icons_;
    // The callback owns a copy of the id and is no coroutine itself: it returns the task of
    // upload, which takes its arguments by value and so does not depend on the captures.
    std::function<QCoro::Task<>(QByteArray)> upload = [&icons, conversationId](QByteArray jpeg) {
        return icons.upload(conversationId, std::move(jpeg));
    };
    auto running = flow.pickAndUpload(std::move(upload));
    const account::PictureOutcome outcome = co_await std::move(running);
    co_return settle(outcome);
}

QCoro::Task<bool> FlowGroupPictures::removePicture(QString conversationId) {
    account::PictureFlow flow(picker_, cropper_, account::PictureSurface::groupPicture);
    GroupIcons& icons = icons_;
    std::function<QCoro::Task<>()> removal = [&icons, conversationId] { return icons.remove(conversationId); };
    auto running = flow.run(std::move(removal));
    const account::PictureOutcome outcome = co_await std::move(running);
    co_return settle(outcome);
}

void registerGroupPictures(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    registry.registerLazySingleton<GroupIcons>(
        [](ServiceRegistry& r) { return std::make_unique<ApiGroupIcons>(r.get<AvatarApi>()); });
    // The theme is asked for its language each time a toast is made, so a language change applies
    // without registering again.
    registry.registerLazySingleton<GroupPictures>([theme = std::move(theme)](ServiceRegistry& r) {
        return std::make_unique<FlowGroupPictures>(r.get<account::ImagePicker>(),
                                                   r.get<account::WindowPictureCropper>(), r.get<GroupIcons>(),
                                                   r.get<shell::ViewDoors>(), [theme] { return theme().language(); });
    });
}

}  // namespace kavru::groups
