#pragma once

// The share box as QML sees it, over its owner: the owner's share state
// followed while the box is open, and the box's picks and buttons.

#include "base/state/state_facade.h"
#include "features/calls/share_box.h"
#include "features/voice/voice_share.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace kavru {
class ThemeController;
}  // namespace kavru

namespace kavru::shell {
class ViewDoors;
}  // namespace kavru::shell

namespace kavru::calls {

class ShareBoxFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    // [{id, caption, picked}]
    Q_PROPERTY(QVariantList sources READ sources NOTIFY stateChanged)
    Q_PROPERTY(QString qualityName READ qualityName NOTIFY stateChanged)
    Q_PROPERTY(QString qualityLine READ qualityLine NOTIFY stateChanged)
    Q_PROPERTY(bool qualityEnabled READ qualityEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString refusal READ refusal NOTIFY stateChanged)
    Q_PROPERTY(QString secondaryText READ secondaryText NOTIFY stateChanged)
    Q_PROPERTY(bool secondaryEnabled READ secondaryEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool secondaryStops READ secondaryStops NOTIFY stateChanged)
    Q_PROPERTY(QString primaryText READ primaryText NOTIFY stateChanged)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool closed READ closed NOTIFY stateChanged)

public:
    ShareBoxFacade(ShareBoxOwner& owner, ThemeController& theme, QObject* parent = nullptr);
    ~ShareBoxFacade() override;

    QString title() const { return view().title; }
    QVariantList sources() const;
    QString qualityName() const { return shareQualityName(view().shownQuality); }
    QString qualityLine() const { return view().qualityLine; }
    bool qualityEnabled() const { return view().qualityEnabled; }
    QString refusal() const { return view().refusal; }
    QString secondaryText() const { return view().secondary; }
    bool secondaryEnabled() const { return view().secondaryEnabled; }
    bool secondaryStops() const { return view().secondaryStops; }
    QString primaryText() const { return view().primary; }
    bool primaryEnabled() const { return view().primaryEnabled; }
    bool closed() const { return cubit_.state().closed; }

    // The encoded picture of a source; empty while it has none.
    QByteArray thumbnailOf(const QString& sourceId) const;

    Q_INVOKABLE void pick(const QString& sourceId) { cubit_.pick(sourceId); }
    Q_INVOKABLE void chooseQuality(const QString& name);
    Q_INVOKABLE void primary() { cubit_.primary(); }
    Q_INVOKABLE void secondary() { cubit_.secondary(); }
    Q_INVOKABLE void dismiss() { cubit_.dismiss(); }

private:
    ShareBoxView view() const;

    ThemeController& theme_;
    ShareBoxCubit cubit_;
    Subscription shares_;
};

// The share box opened over the whole window through the view doors: one
// box at a time, the last one kept until the next opens.
class DoorShareBoxWindow final : public voice::ShareBoxWindow {
public:
    // `theme` is asked for when a box opens.
    DoorShareBoxWindow(shell::ViewDoors& doors, std::function<ThemeController&()> theme);
    ~DoorShareBoxWindow() override;
    void openShareBox(ShareBoxOwner& owner) override;

private:
    shell::ViewDoors& doors_;
    std::function<ThemeController&()> theme_;
    std::unique_ptr<ShareBoxFacade> box_;
};

}  // namespace kavru::calls
