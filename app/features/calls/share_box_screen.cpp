/*
 * Joins a share box's state to QML and opens the box through the view doors. The owner's share
 * states come in through a subscription, pass through the cubit, and leave as stateChanged, on
 * which QML reads its properties again. Texts are built at each read from the cubit's state and
 * the current language, so no translated string is stored.
 */
#include "features/calls/share_box_screen.h"

#include "features/shell/view_doors.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

#include <QVariantMap>

namespace kavru::calls {

ShareBoxFacade::ShareBoxFacade(ShareBoxOwner& owner, ThemeController& theme, QObject* parent)
    : StateFacade(parent), theme_(theme), cubit_(owner, owner.shareState()) {
    follow(cubit_);
    // A new language leaves the cubit's state as it was, so the signal is raised directly to make
    // QML read the texts again.
    connect(&theme_, &ThemeController::languageChanged, this, &ShareBoxFacade::stateChanged);
    shares_ = owner.shareStates().listen([this](const LocalShareState& share) { cubit_.shareChanged(share); });
    // Asked for last, so that sources reported while this call runs already find the subscription
    // in place.
    owner.listSources();
}

ShareBoxFacade::~ShareBoxFacade() {
    // The owner is cut off before the cubit closes, so no share state can reach a closed cubit.
    shares_.cancel();
    stopFollowing();
    cubit_.close();
}

ShareBoxView ShareBoxFacade::view() const {
    return shareBoxView(lookupAppLocalizations(theme_.language()), cubit_.state());
}

QVariantList ShareBoxFacade::sources() const {
    QVariantList sources;
    const ShareBoxState& box = cubit_.state();
    for (const CaptureSource& source : box.share.monitors) {
        sources.append(
            QVariantMap{{QStringLiteral("id"), source.id},
                        {QStringLiteral("caption"), captureSourceCaption(source)},
                        {QStringLiteral("picked"), box.picked && !source.id.isEmpty() && *box.picked == source.id}});
    }
    return sources;
}

QByteArray ShareBoxFacade::thumbnailOf(const QString& sourceId) const {
    for (const CaptureSource& source : cubit_.state().share.monitors) {
        if (source.id == sourceId) return source.thumbnail.value_or(QByteArray());
    }
    return {};
}

void ShareBoxFacade::chooseQuality(const QString& name) {
    // A name that matches no preset leaves the current pick alone.
    if (const auto quality = shareQualityNamed(name)) cubit_.chooseQuality(*quality);
}

DoorShareBoxWindow::DoorShareBoxWindow(shell::ViewDoors& doors, std::function<ThemeController&()> theme)
    : doors_(doors), theme_(std::move(theme)) {}

DoorShareBoxWindow::~DoorShareBoxWindow() = default;

void DoorShareBoxWindow::openShareBox(ShareBoxOwner& owner) {
    // The dialog of the previous box may still be closing over it.
    if (box_) box_.release()->deleteLater();
    box_ = std::make_unique<ShareBoxFacade>(owner, theme_());
    // The facade has no parent and box_ owns it; without this mark the QML engine could claim it
    // and delete it a second time.
    QQmlEngine::setObjectOwnership(box_.get(), QQmlEngine::CppOwnership);
    doors_.askShareBox(box_.get());
}

}  // namespace kavru::calls
