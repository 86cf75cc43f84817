#pragma once

// The root view's state as QML sees it: the gates (a required update, a
// suspended account) with the pages they show, the update card, and the
// application's appearance following the theme and language preferences.
// Made once, when the start has finished; it asks the session controller to
// restore the stored session as it is made.

#include "app/host_app_links.h"
#include "app/update_screens.h"
#include "features/shell/view_doors.h"
#include "shared/theme/theme_controller.h"

#include <QObject>
#include <QPointer>
#ifndef Q_MOC_RUN
#include "base/stream/observable.h"
#include "base/stream/subscription.h"
#include "core/links/app_link_door.h"
#include "core/session/account_suspension_store.h"
#include "core/session/app_update_store.h"
#include "core/session/auth_state.h"
#include "core/settings/language_prefs.h"
#include "features/shell/suspended_cubit.h"
#include "features/whats_new/whats_new.h"
#endif

#include <functional>
#include <memory>

class QQmlEngine;

namespace kavru {

namespace shell {
class SuspendedFacade;
}

// The routed screen and the overlays around it (the shell's facades). They
// are views, not services: a root without routes (the views' tests) has
// none, and its QML shows none.
struct RootOverlays {
    QObject* router = nullptr;
    QObject* lockCover = nullptr;
    QObject* voiceBar = nullptr;
    QObject* incomingCalls = nullptr;
};

// The suspended page's holder for one suspension.
using SuspendedCubitMaker = std::function<std::unique_ptr<shell::SuspendedCubit>(const AccountSuspension&)>;

class RootFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* suspendedPage READ suspendedPage NOTIFY suspensionChanged)
    Q_PROPERTY(QObject* updatePage READ updatePage NOTIFY updateRequiredChanged)
    Q_PROPERTY(QObject* updatePrompt READ updatePrompt CONSTANT)
    Q_PROPERTY(QObject* router READ router CONSTANT)
    Q_PROPERTY(QObject* lockCover READ lockCover CONSTANT)
    Q_PROPERTY(QObject* voiceBar READ voiceBar CONSTANT)
    Q_PROPERTY(QObject* incomingCalls READ incomingCalls CONSTANT)
    // The surfaces the views ask the window to open.
    Q_PROPERTY(kavru::shell::ViewDoors* doors READ doors CONSTANT)
    // The noise-suppression fall-back notice's flag.
    Q_PROPERTY(bool noiseFallback READ noiseFallback NOTIFY noiseFallbackChanged)

public:
    // Follows the suspension, the required update, the theme mode and the
    // language; asks `session` to restore the stored session (after
    // `whatsNew` starts watching it); hands each link the desktop opens to
    // `door`. `viewTree` is the view tree's engine, whose texts follow the
    // effective language (none: a root outside the program's window).
    RootFacade(AccountSuspensionStore& suspension, AppUpdateStore& updates, SelfUpdate& selfUpdate,
               ThemeModeService& themeMode, EffectiveLanguage& language, ThemeController& theme, UrlOpener& opener,
               session::AuthSession& session, WhatsNewWatch& whatsNew, AppLinkSource& links, AppLinkDoor& door,
               SuspendedCubitMaker makeSuspendedCubit, shell::ViewDoors& doors, Observable<bool>& noiseFallback,
               RootOverlays overlays, QQmlEngine* viewTree, QObject* parent = nullptr);
    ~RootFacade() override;

    QObject* suspendedPage() const;
    QObject* updatePage() const;
    QObject* updatePrompt() const;
    QObject* router() const { return overlays_.router; }
    QObject* lockCover() const { return overlays_.lockCover; }
    QObject* voiceBar() const { return overlays_.voiceBar; }
    QObject* incomingCalls() const { return overlays_.incomingCalls; }
    shell::ViewDoors* doors() const { return &doors_; }
    shell::ViewDoors& viewDoors() const { return doors_; }
    bool noiseFallback() const { return noiseFallback_.value(); }

signals:
    void suspensionChanged();
    void updateRequiredChanged();
    void noiseFallbackChanged();

private:
    void followSuspension(const std::optional<AccountSuspension>& suspension);
    void followUpdate(const std::optional<AppUpdate>& update);
    void followLanguage(const QString& locale);

    AccountSuspensionStore& suspension_;
    SelfUpdate& selfUpdate_;
    ThemeController& theme_;
    UrlOpener& opener_;
    SuspendedCubitMaker makeSuspendedCubit_;
    shell::ViewDoors& doors_;
    Observable<bool>& noiseFallback_;
    RootOverlays overlays_;
    QQmlEngine* viewTree_;
    std::unique_ptr<shell::SuspendedCubit> suspendedCubit_;
    QPointer<shell::SuspendedFacade> suspendedFacade_;
    QPointer<UpdatePageFacade> updatePage_;
    QPointer<UpdatePromptFacade> updatePrompt_;
    SubscriptionBag subscriptions_;
};

}  // namespace kavru
