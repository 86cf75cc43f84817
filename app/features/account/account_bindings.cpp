#include "features/account/account_bindings.h"

#include "base/registry/service_registry.h"
#include "features/account/picture_cropper.h"
#include "features/shell/view_doors.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::account {

WindowPictureCropper::~WindowPictureCropper() {
    if (QObject* open = cropper_.release()) open->deleteLater();
}

QCoro::Task<std::optional<QByteArray>> WindowPictureCropper::crop(Bytes picked) {
    const LifetimeGuard alive = lifetime_.guard();
    if (cropper_) co_return std::nullopt;
    auto owned = std::make_unique<PictureCropperFacade>(std::move(picked), theme_());
    PictureCropperFacade* cropper = owned.get();
    QQmlEngine::setObjectOwnership(cropper, QQmlEngine::CppOwnership);
    cropper_ = std::move(owned);
    doors_.askCrop(cropper);
    auto waiting = cropper->result();
    std::optional<QByteArray> jpeg = co_await std::move(waiting);
    if (!alive) co_return std::nullopt;
    // The sheet lets go of the cropper when it finishes; it goes on a later turn.
    if (QObject* done = cropper_.release()) done->deleteLater();
    co_return jpeg;
}

void registerAccountBindings(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    registry.registerLazySingleton<WindowPictureCropper>([theme = std::move(theme)](ServiceRegistry& r) {
        return std::make_unique<WindowPictureCropper>(r.get<shell::ViewDoors>(), theme);
    });
    // Profiles offer "Report"; the sheet sends it.
    registry.registerLazySingleton<UserReportsThroughDoors>(
        [](ServiceRegistry& r) { return std::make_unique<UserReportsThroughDoors>(r.get<shell::ViewDoors>()); });
    registry.registerAlias<UserReports, UserReportsThroughDoors>();
}

}  // namespace kavru::account
