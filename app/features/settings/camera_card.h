#pragma once

// The Video card of the voice and video page: the camera choice and a test
// picture of it. While a call or voice room sends the user's camera, that
// live picture shows instead of the test.

#include "base/async/lifetime.h"
#include "base/stream/observable.h"
#include "base/stream/subscription.h"
#include "core/settings/audio_prefs.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kavru {
class ThemeController;
class UrlOpener;
}  // namespace kavru

namespace kavru::settings {

struct CameraDevice {
    QString id;
    QString label;
    bool operator==(const CameraDevice&) const = default;
};

enum class CameraRefusalKind { denied, failed };

// A camera that would not open because the system refuses access to it.
class CameraDenied : public std::runtime_error {
public:
    CameraDenied() : std::runtime_error("camera access denied") {}
};

// A camera's test picture. `stop` ends it; the second time it does nothing.
class CameraPreview {
public:
    virtual ~CameraPreview() = default;
    // The picture as the video view shows it.
    virtual QObject* track() = 0;
    virtual bool stopped() const = 0;
    virtual void stop() = 0;
};

// The cameras as the page uses them.
class CameraPreviews {
public:
    virtual ~CameraPreviews() = default;
    // The cameras, in the system's order; throws when they cannot be read.
    virtual QCoro::Task<std::vector<CameraDevice>> videoInputs() = 0;
    // None opens the system's default camera. Throws `CameraDenied` when
    // access is refused, anything else when the camera will not start.
    virtual QCoro::Task<std::unique_ptr<CameraPreview>> openPreview(std::optional<QString> deviceId) = 0;
    // Moves a call or voice room that sends the camera to `deviceId`; false
    // when its camera would not start there.
    virtual QCoro::Task<bool> switchLiveCamera(QString deviceId) = 0;
    // A call or voice room sends the user's camera, and that picture.
    virtual Observable<bool>& liveCameraOn() = 0;
    virtual QObject* liveTrack() = 0;
    // Where the system lets the user allow the camera; empty when there is
    // no such place.
    virtual QString cameraSettingsAddress() const = 0;
};

// The camera to tick: none for no cameras, the chosen one when listed,
// else the first listed.
std::optional<QString> tickedCameraId(const std::vector<CameraDevice>& cameras, const std::optional<QString>& chosen);

class CameraCardFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList cameras READ cameras NOTIFY changed)
    Q_PROPERTY(bool camerasLoaded READ camerasLoaded NOTIFY changed)
    Q_PROPERTY(QString tickedCamera READ tickedCamera NOTIFY changed)
    Q_PROPERTY(QString cameraText READ cameraText NOTIFY changed)
    // "idle", "starting" or "open" (the test picture), and whether a room
    // shows the live camera over it.
    Q_PROPERTY(QString previewState READ previewState NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(QObject* picture READ picture NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(QString refusalLine READ refusalLine NOTIFY changed)
    Q_PROPERTY(bool canOpenSettings READ canOpenSettings NOTIFY changed)

public:
    CameraCardFacade(CameraPreviews& cameras, ChosenCameraService& chosen, UrlOpener& opener, ThemeController& theme,
                     QObject* parent = nullptr);
    // An open test picture is forgotten and stopped.
    ~CameraCardFacade() override;

    QVariantList cameras() const;
    bool camerasLoaded() const { return list_.has_value(); }
    QString tickedCamera() const;
    QString cameraText() const;
    QString previewState() const;
    bool live() const { return cameras_.liveCameraOn().value(); }
    QObject* picture() const;
    bool canStart() const { return !live() && !preview_ && !starting_; }
    QString refusalLine() const;
    bool canOpenSettings() const;

    Q_INVOKABLE void startPreview();
    Q_INVOKABLE void stopPreview();
    Q_INVOKABLE void choose(const QString& id);
    Q_INVOKABLE void openSettings();

signals:
    void changed();

private:
    QCoro::Task<> enumerate();
    QCoro::Task<> open();
    QCoro::Task<> switchTo(QString id);

    CameraPreviews& cameras_;
    ChosenCameraService& chosen_;
    UrlOpener& opener_;
    ThemeController& theme_;
    std::optional<std::vector<CameraDevice>> list_;
    std::unique_ptr<CameraPreview> preview_;
    std::optional<CameraRefusalKind> refusal_;
    bool starting_ = false;
    // False once the card has gone: a picture that opens later is stopped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    SubscriptionBag subscriptions_;
    Lifetime lifetime_;
};

}  // namespace kavru::settings
