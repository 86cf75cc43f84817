/*
 * Decides what the screen share box shows and does. Plain functions fold the share's state into
 * the box's state and turn that into texts and enabled buttons, while ShareBoxCubit handles the
 * user's choices and sends orders through ShareBoxActions. The orders change nothing in the box by
 * themselves; their effect shows once a new share state is folded in by shareBoxWith.
 */
#include "features/calls/share_box.h"

#include "features/calls/calls_texts.h"

#include <algorithm>

namespace kavru::calls {

ShareBoxState shareBoxWith(const ShareBoxState& box, const LocalShareState& share) {
    ShareBoxState next = box;
    next.share = share;
    // The first choice is made once, so later monitor lists do not overwrite what the user picked.
    // A running share's source wins, then the main display, then the first monitor: with A and B
    // listed and B the main one, B is picked. With neither a share nor monitors the box stays
    // unseeded and the next state tries again.
    if (!next.seeded) {
        if (share.running) {
            next.picked = share.running->source.id;
            next.seeded = true;
        } else if (!share.monitors.empty()) {
            const auto main = std::find_if(share.monitors.begin(), share.monitors.end(),
                                           [](const CaptureSource& source) { return source.mainDisplay; });
            next.picked = (main != share.monitors.end() ? *main : share.monitors.front()).id;
            next.seeded = true;
        }
    }
    // Closes the box only on the step from not running to running, that is, when a start has
    // succeeded.
    if (!box.share.running && share.running) next.closed = true;
    return next;
}

ShareBoxState shareBoxOpenedOn(const LocalShareState& share) {
    ShareBoxState box;
    // Set before folding, so a box opened over a share that already runs sees no such step and
    // stays open.
    box.share = share;
    return shareBoxWith(box, share);
}

QString shareQualityName(ShareQuality quality) {
    switch (quality) {
    case ShareQuality::clear:
        return QStringLiteral("clear");
    case ShareQuality::smooth:
        return QStringLiteral("smooth");
    case ShareQuality::clearAndSmooth:
        return QStringLiteral("clearAndSmooth");
    }
    return {};
}

// Searches through shareQualityName, so both directions share one spelling; an unknown name gives
// nothing.
std::optional<ShareQuality> shareQualityNamed(const QString& name) {
    for (ShareQuality quality : {ShareQuality::clear, ShareQuality::smooth, ShareQuality::clearAndSmooth}) {
        if (shareQualityName(quality) == name) return quality;
    }
    return std::nullopt;
}

QString shareBoxRefusalText(const AppLocalizations& texts, ShareRefusal refusal) {
    switch (refusal) {
    case ShareRefusal::switchFailed:
        return kShareSwitchFailed.pick(texts);
    case ShareRefusal::qualityFailed:
        return kShareQualityFailed.pick(texts);
    // The box has no words of its own for a missing permission and falls back to the general start
    // failure.
    case ShareRefusal::startFailed:
    case ShareRefusal::screenRecordingMissing:
        break;
    }
    return kShareStartFailed.pick(texts);
}

QString shareRefusalLine(const AppLocalizations& texts, ShareRefusal refusal, ShareRefusalHome home) {
    if (refusal != ShareRefusal::screenRecordingMissing) return shareBoxRefusalText(texts, refusal);
    return (home == ShareRefusalHome::bar ? kShareAllowCapture : kShareNeedsRecording).pick(texts);
}

ShareBoxView shareBoxView(const AppLocalizations& texts, const ShareBoxState& box) {
    const LocalShareState& share = box.share;
    const bool running = share.running.has_value();
    ShareBoxView view;
    view.title = (running ? kSharingYourScreen : kShareYourScreen).pick(texts);
    // While sharing, the share's own quality is shown and the box's choice is left aside.
    view.shownQuality = running ? share.running->quality : box.quality;
    const voice::ShareTarget preset = voice::shareTargetOf(view.shownQuality);
    view.qualityLine = QStringLiteral("%1p · %2 fps").arg(preset.height).arg(preset.frameRate);
    view.qualityEnabled = !share.isPending;
    if (share.refusal) view.refusal = shareBoxRefusalText(texts, *share.refusal);
    if (running) {
        view.secondary = kShareStop.pick(texts);
        view.secondaryStops = true;
        view.primary = (share.isPending ? kShareSwitching : kShareChangeScreen).pick(texts);
        // Changing needs a source other than the one being shared, the same rule that primary()
        // applies.
        view.primaryEnabled = !share.isPending && box.picked && *box.picked != share.running->source.id;
    } else {
        view.secondary = kShareCancel.pick(texts);
        view.secondaryEnabled = !share.isPending;
        view.primary = (share.isPending ? kShareStarting : kShareGoLive).pick(texts);
        view.primaryEnabled = !share.isPending && box.picked.has_value();
    }
    return view;
}

QString captureSourceCaption(const CaptureSource& source) {
    const QString size = QStringLiteral("%1 × %2").arg(source.width).arg(source.height);
    if (!source.name || source.name->isEmpty()) return size;
    return *source.name + QStringLiteral(" · ") + size;
}

QString sharePillLine(const AppLocalizations& texts, const RunningShare& share) {
    const CaptureSource& source = share.source;
    if (!source.name || source.name->trimmed().isEmpty()) return kSharingYourScreen.pick(texts);
    QString label = *source.name;
    // Only window names are cut: one over 28 characters keeps its first 27, trimmed, plus the
    // ellipsis.
    if (source.window && label.size() > 28) label = label.left(27).trimmed() + QStringLiteral("…");
    const voice::ShareTarget preset = voice::shareTargetOf(share.quality);
    // The line never states more height than the source has: a preset of 1080 over a source 768
    // high reads 768p. A height of zero or less counts as unknown and leaves the preset.
    const int height = source.height > 0 ? std::min(preset.height, source.height) : preset.height;
    const QString quality = QStringLiteral("%1p %2").arg(height).arg(preset.frameRate);
    if (texts.isTurkish()) return label + QStringLiteral(" paylaşılıyor · ") + quality;
    return QStringLiteral("Sharing ") + label + QStringLiteral(" · ") + quality;
}

ShareBoxCubit::ShareBoxCubit(ShareBoxActions& actions, const LocalShareState& share)
    : Cubit(shareBoxOpenedOn(share)), actions_(actions) {}

// Only marks the source; a running share moves when primary() is called.
void ShareBoxCubit::pick(const QString& sourceId) {
    if (sourceId.isEmpty()) return;
    ShareBoxState next = state();
    next.picked = sourceId;
    emitState(next);
}

void ShareBoxCubit::chooseQuality(ShareQuality quality) {
    if (state().share.isPending) return;
    // A running share is told directly and the box's own quality stays as it was, as that one is
    // used for the next start.
    if (state().share.running) {
        actions_.setShareQuality(quality);
        return;
    }
    ShareBoxState next = state();
    next.quality = quality;
    emitState(next);
}

void ShareBoxCubit::primary() {
    const ShareBoxState& box = state();
    const LocalShareState& share = box.share;
    // Repeats the view's conditions, so a press that arrives after the state has changed does
    // nothing.
    if (share.isPending || !box.picked) return;
    if (!share.running) {
        actions_.startShare(*box.picked, box.sound, box.quality);
    } else if (*box.picked != share.running->source.id) {
        actions_.moveShare(*box.picked);
    }
}

void ShareBoxCubit::secondary() {
    // Running is checked before pending, so Stop works even during a switch, whereas a start under
    // way can be neither cancelled nor dismissed from this button.
    if (state().share.running) {
        actions_.stopShare();
    } else if (state().share.isPending) {
        return;
    }
    dismiss();
}

// Only marks the box closed and gives the share no order.
void ShareBoxCubit::dismiss() {
    ShareBoxState next = state();
    next.closed = true;
    emitState(next);
}

}  // namespace kavru::calls
