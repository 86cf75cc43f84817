/*
 * Turns the camera list, the stored choice, a test preview and a room's live picture into the
 * properties the Video card shows. The list is read once, when the card is built; changes of the
 * live state or of the choice only emit `changed`, and the getters then work out their answers
 * afresh. startPreview() marks the start and leaves the result to open(), which outlives the card
 * if it must. Choosing a camera stores it first, then moves the live camera, and then restarts a
 * test preview that is open.
 */
#include "features/settings/camera_card.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "features/settings/voice_video_texts.h"
#include "platform/url/url_opener.h"
#include "shared/theme/theme_controller.h"

#include <QUrl>
#include <QVariantMap>

namespace kavru::settings {

// With cameras a and b listed and c chosen, the result is a; the stored choice itself is left as
// it was.
std::optional<QString> tickedCameraId(const std::vector<CameraDevice>& cameras, const std::optional<QString>& chosen) {
    if (cameras.empty()) return std::nullopt;
    if (chosen) {
        for (const CameraDevice& camera : cameras) {
            if (camera.id == *chosen) return camera.id;
        }
    }
    return cameras.front().id;
}

CameraCardFacade::CameraCardFacade(CameraPreviews& cameras, ChosenCameraService& chosen, UrlOpener& opener,
                                   ThemeController& theme, QObject* parent)
    : QObject(parent), cameras_(cameras), chosen_(chosen), opener_(opener), theme_(theme) {
    subscriptions_.add(cameras_.liveCameraOn().changes().listen([this](const bool&) { emit changed(); }));
    subscriptions_.add(chosen_.observable().changes().listen([this](const auto&) { emit changed(); }));
    spawn(enumerate(), "camera list");
}

CameraCardFacade::~CameraCardFacade() {
    *alive_ = false;
    // Moving the pointer out empties preview_ before stop() runs.
    if (auto preview = std::move(preview_)) preview->stop();
}

QCoro::Task<> CameraCardFacade::enumerate() {
    const auto guard = lifetime_.guard();
    try {
        auto reading = cameras_.videoInputs();
        auto devices = co_await guarded(guard, std::move(reading));
        list_ = std::move(devices);
        emit changed();
    } catch (const OwnerGone&) {
        // Passed on so that the catch-all below doesn't take the card's end for a failed reading.
        throw;
    } catch (...) {
        // The field stays blank and does not respond.
    }
}

QVariantList CameraCardFacade::cameras() const {
    QVariantList out;
    // An empty result means either no list yet or no cameras; camerasLoaded() tells the two apart.
    if (!list_) return out;
    for (const CameraDevice& camera : *list_) {
        // A label of spaces counts as missing and gets the general word. Several unnamed cameras
        // then read alike and differ only by id.
        const QString label = camera.label.trimmed();
        out.append(
            QVariantMap{{QStringLiteral("id"), camera.id},
                        {QStringLiteral("label"), label.isEmpty() ? vvtexts::kCamera.pick(theme_.language()) : label}});
    }
    return out;
}

QString CameraCardFacade::tickedCamera() const {
    if (!list_) return {};
    return tickedCameraId(*list_, chosen_.deviceId()).value_or(QString());
}

QString CameraCardFacade::cameraText() const {
    if (!list_) return {};
    if (list_->empty()) return vvtexts::kNoCameras.pick(theme_.language());
    const QString ticked = tickedCamera();
    // Searches the finished options, so the text matches the list's entry, including the word used
    // for an unnamed camera.
    for (const QVariant& option : cameras()) {
        const QVariantMap map = option.toMap();
        if (map.value(QStringLiteral("id")).toString() == ticked) return map.value(QStringLiteral("label")).toString();
    }
    return {};
}

QString CameraCardFacade::previewState() const {
    if (starting_) return QStringLiteral("starting");
    return preview_ ? QStringLiteral("open") : QStringLiteral("idle");
}

QObject* CameraCardFacade::picture() const {
    // The live picture goes first, even while a test preview is held.
    if (live()) return cameras_.liveTrack();
    if (preview_ && !preview_->stopped()) return preview_->track();
    return nullptr;
}

QString CameraCardFacade::refusalLine() const {
    if (!refusal_) return {};
    return (*refusal_ == CameraRefusalKind::denied ? vvtexts::kCameraDenied : vvtexts::kCameraFailed)
        .pick(theme_.language());
}

bool CameraCardFacade::canOpenSettings() const {
    // With no refusal the optional is empty and unequal to `denied`, so the result is false.
    return refusal_ == CameraRefusalKind::denied && !cameras_.cameraSettingsAddress().isEmpty();
}

void CameraCardFacade::openSettings() {
    if (canOpenSettings()) opener_.open(QUrl(cameras_.cameraSettingsAddress()));
}

void CameraCardFacade::startPreview() {
    if (starting_) return;
    // Set before the coroutine starts, so a second call returns above instead of opening another
    // preview; open() clears it.
    starting_ = true;
    refusal_.reset();
    emit changed();
    spawn(open(), "camera preview");
}

QCoro::Task<> CameraCardFacade::open() {
    // Not guarded: a picture that opens after the card has gone must still
    // be stopped. Nothing of `this` is touched once `alive` says it went.
    const std::shared_ptr<bool> alive = alive_;
    CameraPreviews& cameras = cameras_;
    std::optional<CameraRefusalKind> refusal;
    std::unique_ptr<CameraPreview> opened;
    try {
        opened = co_await cameras.openPreview(chosen_.deviceId());
    } catch (const CameraDenied&) {
        refusal = CameraRefusalKind::denied;
    } catch (...) {
        refusal = CameraRefusalKind::failed;
    }
    if (!*alive) {
        if (opened) opened->stop();
        co_return;
    }
    starting_ = false;
    if (opened) {
        preview_ = std::move(opened);
    } else {
        // Covers an opening that gave no preview but threw nothing: it counts as failed.
        refusal_ = refusal.value_or(CameraRefusalKind::failed);
    }
    emit changed();
}

void CameraCardFacade::stopPreview() {
    auto preview = std::move(preview_);
    if (!preview) return;
    // The box falls back before the track stops.
    emit changed();
    preview->stop();
}

void CameraCardFacade::choose(const QString& id) {
    spawn(switchTo(id), "choose camera");
}

QCoro::Task<> CameraCardFacade::switchTo(QString id) {
    const auto guard = lifetime_.guard();
    // Stored before anything switches, because the restarted preview reads its camera from
    // chosen_.
    auto storing = chosen_.setDeviceId(id);
    co_await guarded(guard, std::move(storing));
    auto switching = cameras_.switchLiveCamera(id);
    const bool took = co_await guarded(guard, std::move(switching));
    // Without an open preview there is nothing to restart, and after a failed live switch the old
    // one stays.
    if (!took || !preview_) co_return;
    // Stopped first, since open() assigns over preview_ without stopping what it held.
    stopPreview();
    startPreview();
}

}  // namespace kavru::settings
