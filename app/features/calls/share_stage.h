#pragma once

// The words and rules of a promoted picture: the stage it stands on, the
// full-screen view it can fill (with its fading control bar), and the
// window's full screen entered and left once per view.

#include "base/state/state_facade.h"
#include "base/state/state_holder.h"
#include "base/stream/stream.h"
#include "base/time/clock.h"
#include "l10n/app_localizations.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <variant>

namespace kavru {
class ThemeController;
}  // namespace kavru

namespace kavru::calls {

// What the stage's words need of a promoted tile.
struct StageTile {
    bool own = false;
    bool screenShare = false;
    QString name;
    QString label;
};

// The texts for a staged tile in the user's language.
struct StageWords {
    static QString stageCaptionIn(const AppLocalizations& texts, const StageTile& tile);
    static QString letGoLabelIn(const AppLocalizations& texts, const StageTile& tile);
    // The stage's spoken label.
    static QString stageLabelIn(const AppLocalizations& texts, const StageTile& tile);
    // The full-screen picture's spoken label.
    static QString fullScreenLabelIn(const AppLocalizations& texts, const StageTile& tile);
};

// The caption row and the actions share one line from this width.
bool shareStageOneLine(double width);
// The full-screen bar's actions carry their labels from this width.
bool fullScreenLabelledActions(double width);

// The window's full screen as the full-screen view uses it.
class ShareFullScreenDisplay {
public:
    virtual ~ShareFullScreenDisplay() = default;
    virtual QCoro::Task<> enter() = 0;
    virtual QCoro::Task<> exit() = 0;
    // The user or the desktop left full screen.
    virtual Stream<std::monostate>& endedByOs() = 0;
};

struct ShareFullScreenState {
    bool controlsShown = true;
    bool overControls = false;
    // The view asks its owner to leave full screen.
    bool exitWanted = false;
    bool operator==(const ShareFullScreenState&) const = default;
};

// One full-screen view: the window in full screen while it lives, and its
// control bar fading 3 s after the pointer last moved, never while the
// pointer rests on the bar or while accessible navigation is on.
class ShareFullScreenCubit final : public Cubit<ShareFullScreenState> {
public:
    static constexpr int64_t kFadeMs = 3000;

    ShareFullScreenCubit(Clock& clock, ShareFullScreenDisplay& display);

    void setAccessibleNavigation(bool on);
    void pointerMoved() { showControls(); }
    void pointerOverBar(bool over);
    // A release on the view: a mouse click, or any tap while hidden, shows
    // the bar; a touch tap while shown hides it at once.
    void tapped(bool touch);
    // Escape and the exit action.
    void exitPressed();

protected:
    void onClose() override;

private:
    void showControls();
    void arm();
    void hide();

    Clock& clock_;
    ShareFullScreenDisplay& display_;
    bool accessibleNavigation_ = false;
    TimerHandle fade_;
    Subscription ends_;
};

// The full-screen view as QML sees it.
class ShareFullScreenFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(bool controlsShown READ controlsShown NOTIFY stateChanged)

public:
    ShareFullScreenFacade(Clock& clock, ShareFullScreenDisplay& display, QObject* parent = nullptr);
    ~ShareFullScreenFacade() override;

    bool controlsShown() const { return cubit_.state().controlsShown; }

    Q_INVOKABLE void setAccessibleNavigation(bool on) { cubit_.setAccessibleNavigation(on); }
    Q_INVOKABLE void pointerMoved() { cubit_.pointerMoved(); }
    Q_INVOKABLE void pointerOverBar(bool over) { cubit_.pointerOverBar(over); }
    Q_INVOKABLE void tapped(bool touch) { cubit_.tapped(touch); }
    Q_INVOKABLE void exitPressed() { cubit_.exitPressed(); }
    Q_INVOKABLE bool labelledActions(double width) const { return fullScreenLabelledActions(width); }

signals:
    // Escape, the exit action or the desktop asked to leave full screen.
    void exitWanted();

private:
    ShareFullScreenCubit cubit_;
    bool exitTold_ = false;
};

// The stage's words for QML ("StageWords"): a tile is {own, screenShare,
// name, label}.
class StageWordsFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY languageChanged)

public:
    explicit StageWordsFacade(ThemeController& theme, QObject* parent = nullptr);

    int revision() const { return revision_; }
    Q_INVOKABLE QString caption(const QVariantMap& tile) const;
    Q_INVOKABLE QString letGoLabel(const QVariantMap& tile) const;
    Q_INVOKABLE QString stageLabel(const QVariantMap& tile) const;
    Q_INVOKABLE QString fullScreenLabel(const QVariantMap& tile) const;
    Q_INVOKABLE bool oneLine(double width) const { return shareStageOneLine(width); }

signals:
    void languageChanged();

private:
    const AppLocalizations& texts() const;

    ThemeController& theme_;
    int revision_ = 0;
};

}  // namespace kavru::calls
