/*
 * Chooses the words for a promoted tile and runs the full-screen view with its fading bar.
 * Pointer, touch and exit events reach the cubit through its facade, and each change of state goes
 * back to QML. One timer drives the fade, and it is restarted or cancelled whenever the bar's
 * situation changes. Asking to exit only raises a flag that the facade turns into a signal; the
 * display is told to leave full screen when the cubit closes.
 */
#include "features/calls/share_stage.h"

#include "base/async/spawn.h"
#include "features/calls/calls_texts.h"
#include "shared/theme/theme_controller.h"

namespace kavru::calls {

QString StageWords::stageCaptionIn(const AppLocalizations& texts, const StageTile& tile) {
    if (!tile.screenShare) return tile.label;
    if (tile.own) return kYouAreSharing.pick(texts);
    // The name and the text are joined without a separator, so the text has to bring its own
    // space.
    return tile.name + kIsSharingTheirScreen.pick(texts);
}

QString StageWords::letGoLabelIn(const AppLocalizations& texts, const StageTile& tile) {
    return (tile.screenShare ? kStopWatching : kRelease).pick(texts);
}

QString StageWords::stageLabelIn(const AppLocalizations& texts, const StageTile& tile) {
    if (!tile.screenShare) return tile.label + kFocusedRelease.pick(texts);
    if (tile.own) return kOwnShareStageLabel.pick(texts);
    return stageCaptionIn(texts, tile) + kSharedScreenViewFull.pick(texts);
}

QString StageWords::fullScreenLabelIn(const AppLocalizations& texts, const StageTile& tile) {
    return stageCaptionIn(texts, tile) + kSharedScreenExitFull.pick(texts);
}

bool shareStageOneLine(double width) {
    return width >= 480;
}

bool fullScreenLabelledActions(double width) {
    return width >= 600;
}

ShareFullScreenCubit::ShareFullScreenCubit(Clock& clock, ShareFullScreenDisplay& display)
    : Cubit(ShareFullScreenState{}), clock_(clock), display_(display) {
    // Listening starts before full screen is requested, so an end reported during entry is not
    // missed. It takes the same path as Escape.
    ends_ = display_.endedByOs().listen([this](const std::monostate&) { exitPressed(); });
    spawn(display_.enter(), "full-screen share enter");
    arm();
}

void ShareFullScreenCubit::setAccessibleNavigation(bool on) {
    accessibleNavigation_ = on;
    // A fade already under way is not stopped for good here; hide() refuses to act while the flag
    // is on.
    if (on) showControls();
}

void ShareFullScreenCubit::pointerOverBar(bool over) {
    ShareFullScreenState next = state();
    next.overControls = over;
    emitState(next);
    // With the pointer on the bar this cancels the fade; once it leaves, a full new delay begins.
    arm();
}

void ShareFullScreenCubit::tapped(bool touch) {
    if (touch && state().controlsShown) {
        // The pending fade has nothing left to do after a touch hides the bar. Under accessible
        // navigation hide() does nothing and the bar stays.
        fade_.cancel();
        hide();
        return;
    }
    showControls();
}

void ShareFullScreenCubit::exitPressed() {
    ShareFullScreenState next = state();
    next.exitWanted = true;
    emitState(next);
}

void ShareFullScreenCubit::showControls() {
    // Emits only when the bar was hidden, so a stream of pointer moves does not notify QML each
    // time, yet each move still restarts the fade. Moves at 0 s and 2 s hide the bar at 5 s.
    if (!state().controlsShown) {
        ShareFullScreenState next = state();
        next.controlsShown = true;
        emitState(next);
    }
    arm();
}

void ShareFullScreenCubit::arm() {
    fade_.cancel();
    if (state().overControls) return;
    fade_ = clock_.singleShot(kFadeMs, [this] { hide(); });
}

void ShareFullScreenCubit::hide() {
    if (accessibleNavigation_ || !state().controlsShown) return;
    ShareFullScreenState next = state();
    next.controlsShown = false;
    emitState(next);
}

void ShareFullScreenCubit::onClose() {
    // Both sources of callbacks are cancelled before leaving, so neither the exit itself nor a
    // late fade calls back into a closing cubit.
    ends_.cancel();
    fade_.cancel();
    spawn(display_.exit(), "full-screen share exit");
}

ShareFullScreenFacade::ShareFullScreenFacade(Clock& clock, ShareFullScreenDisplay& display, QObject* parent)
    : StateFacade(parent), cubit_(clock, display) {
    follow<ShareFullScreenState>(cubit_, [this](const ShareFullScreenState& state) {
        // exitWanted stays true in the state once set, so later changes would signal again without
        // exitTold_. It is set before the emit, which also covers a state change made by a slot.
        if (state.exitWanted && !exitTold_) {
            exitTold_ = true;
            emit exitWanted();
        }
    });
}

ShareFullScreenFacade::~ShareFullScreenFacade() {
    stopFollowing();
    cubit_.close();
}

namespace {

StageTile stageTileOf(const QVariantMap& tile) {
    // A missing key reads as false or an empty string, so an incomplete tile counts as a plain one
    // that is not a share.
    return StageTile{tile.value(QStringLiteral("own")).toBool(), tile.value(QStringLiteral("screenShare")).toBool(),
                     tile.value(QStringLiteral("name")).toString(), tile.value(QStringLiteral("label")).toString()};
}

}  // namespace

StageWordsFacade::StageWordsFacade(ThemeController& theme, QObject* parent) : QObject(parent), theme_(theme) {
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        // QML does not re-run a method call when the language changes, but a binding that also
        // reads revision does. The number rises before the signal so that readers see the new
        // value.
        ++revision_;
        emit languageChanged();
    });
}

const AppLocalizations& StageWordsFacade::texts() const {
    return lookupAppLocalizations(theme_.language());
}

QString StageWordsFacade::caption(const QVariantMap& tile) const {
    return StageWords::stageCaptionIn(texts(), stageTileOf(tile));
}

QString StageWordsFacade::letGoLabel(const QVariantMap& tile) const {
    return StageWords::letGoLabelIn(texts(), stageTileOf(tile));
}

QString StageWordsFacade::stageLabel(const QVariantMap& tile) const {
    return StageWords::stageLabelIn(texts(), stageTileOf(tile));
}

QString StageWordsFacade::fullScreenLabel(const QVariantMap& tile) const {
    return StageWords::fullScreenLabelIn(texts(), stageTileOf(tile));
}

}  // namespace kavru::calls
