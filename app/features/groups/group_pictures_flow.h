#pragma once

// A group's picture set through the account's picture flow (pick, crop in
// the window's sheet, upload) or removed at the service; a refusal is
// toasted through the window's doors in the group picture's words.

#include "features/account/picture_flow.h"
#include "features/groups/groups_ports.h"

#include <functional>

namespace kavru {
class AvatarApi;
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::shell {
class ViewDoors;
}

namespace kavru::groups {

// A group's picture at the service.
class GroupIcons {
public:
    virtual ~GroupIcons() = default;
    virtual QCoro::Task<> upload(QString groupId, QByteArray jpeg) = 0;
    virtual QCoro::Task<> remove(QString groupId) = 0;
};

class ApiGroupIcons final : public GroupIcons {
public:
    explicit ApiGroupIcons(AvatarApi& api) : api_(api) {}
    QCoro::Task<> upload(QString groupId, QByteArray jpeg) override;
    QCoro::Task<> remove(QString groupId) override;

private:
    AvatarApi& api_;
};

// A group's picture set through the picture flow (pick, crop, upload) or
// removed; a refusal is toasted in the group picture's words.
class FlowGroupPictures final : public GroupPictures {
public:
    FlowGroupPictures(account::ImagePicker& picker, account::CropperDoor& cropper, GroupIcons& icons,
                      shell::ViewDoors& doors, std::function<QString()> language)
        : picker_(picker), cropper_(cropper), icons_(icons), doors_(doors), language_(std::move(language)) {}

    QCoro::Task<bool> pickAndUpload(QString conversationId) override;
    QCoro::Task<bool> removePicture(QString conversationId) override;

private:
    bool settle(const account::PictureOutcome& outcome);

    account::ImagePicker& picker_;
    account::CropperDoor& cropper_;
    GroupIcons& icons_;
    shell::ViewDoors& doors_;
    std::function<QString()> language_;
};

// Registers the pictures above; `registerGroups` does.
void registerGroupPictures(ServiceRegistry& registry, std::function<ThemeController&()> theme);

}  // namespace kavru::groups
