#pragma once

// The screen-share box: the owner's share state, the picks the box keeps
// while it is open (the source, the quality, the sound), and what its
// buttons do. The box knows nothing of calls or voice channels: it talks to
// its owner through `ShareBoxActions`.

#include "base/state/state_holder.h"
#include "features/voice/voice_share.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <optional>

namespace kavru::calls {

using voice::CaptureSource;
using voice::LocalShareState;
using voice::RunningShare;
using voice::ShareBoxActions;
using voice::ShareBoxOwner;
using voice::ShareQuality;
using voice::ShareRefusal;
using voice::ShareRefusalHome;

struct ShareBoxState {
    LocalShareState share;
    std::optional<QString> picked;
    bool sound = true;
    ShareQuality quality = ShareQuality::clear;
    bool seeded = false;
    bool closed = false;
    bool operator==(const ShareBoxState&) const = default;
};

// The box's picks after its owner's state became `share`: until seeded,
// the running share's source, else the main display, else the first source
// (nothing while the list is empty); a seeded pick never moves by itself.
// A share that starts closes the box.
ShareBoxState shareBoxWith(const ShareBoxState& box, const LocalShareState& share);
// The box as it opens over the owner's `share` (a running share keeps it
// open).
ShareBoxState shareBoxOpenedOn(const LocalShareState& share);

// "clear", "smooth", "clearAndSmooth".
QString shareQualityName(ShareQuality quality);
std::optional<ShareQuality> shareQualityNamed(const QString& name);

// What the box shows for its state.
struct ShareBoxView {
    QString title;
    // The preset shown: the running share's while one runs, else the pick.
    ShareQuality shownQuality = ShareQuality::clear;
    // "1080p · 30 fps".
    QString qualityLine;
    bool qualityEnabled = true;
    QString refusal;
    // Cancel or Stop.
    QString secondary;
    bool secondaryEnabled = true;
    bool secondaryStops = false;
    // Go Live or Change screen, or their pending words.
    QString primary;
    bool primaryEnabled = false;
};
ShareBoxView shareBoxView(const AppLocalizations& texts, const ShareBoxState& box);

// "name · 1920 × 1080", or only the size for a source without a name.
QString captureSourceCaption(const CaptureSource& source);

// The sharing pill's line for a running share.
QString sharePillLine(const AppLocalizations& texts, const RunningShare& share);

// The refusal line the box shows for `refusal`.
QString shareBoxRefusalText(const AppLocalizations& texts, ShareRefusal refusal);
// The line a refused share leaves where it was asked for, at `home`.
QString shareRefusalLine(const AppLocalizations& texts, ShareRefusal refusal, ShareRefusalHome home);

class ShareBoxCubit final : public Cubit<ShareBoxState> {
public:
    ShareBoxCubit(ShareBoxActions& actions, const LocalShareState& share);

    void shareChanged(const LocalShareState& share) { emitState(shareBoxWith(state(), share)); }
    // Picking never starts or moves a share by itself.
    void pick(const QString& sourceId);
    void chooseQuality(ShareQuality quality);
    // Go Live, or Change screen while a share runs.
    void primary();
    // Cancel, or Stop while a share runs; both close the box.
    void secondary();
    void dismiss();

private:
    ShareBoxActions& actions_;
};

}  // namespace kavru::calls
