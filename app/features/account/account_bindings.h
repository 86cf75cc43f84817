#pragma once

// The account's surfaces over the window: its picture cropper in a sheet,
// for a group's picture, and a profile's "Report" through the report sheet,
// both asked through the window's doors.

#include "base/async/lifetime.h"
#include "features/account/account_ports.h"
#include "features/account/picture_flow.h"
#include "features/shell/view_doors.h"

#include <functional>
#include <memory>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::account {

// The account's cropper in a sheet over the window; one at a time.
class WindowPictureCropper final : public CropperDoor {
public:
    WindowPictureCropper(shell::ViewDoors& doors, std::function<ThemeController&()> theme)
        : doors_(doors), theme_(std::move(theme)) {}
    ~WindowPictureCropper() override;
    QCoro::Task<std::optional<QByteArray>> crop(Bytes picked) override;

private:
    shell::ViewDoors& doors_;
    std::function<ThemeController&()> theme_;
    std::unique_ptr<QObject> cropper_;
    Lifetime lifetime_;
};

// A profile's "Report" through the report sheet over the window.
class UserReportsThroughDoors final : public UserReports {
public:
    explicit UserReportsThroughDoors(shell::ViewDoors& doors) : doors_(doors) {}
    void reportUser(bool isBot, const QString& displayName, const QString& userId, const QString& username) override {
        doors_.askReportUser(isBot, displayName, userId, username);
    }

private:
    shell::ViewDoors& doors_;
};

// Registers the surfaces above; `registerAccount` does.
void registerAccountBindings(ServiceRegistry& registry, std::function<ThemeController&()> theme);

}  // namespace kavru::account
