#pragma once

// The root view's state as QML sees it: the gates (a required update, a
// suspended account) with the pages they show, the update card, and the
// application's appearance following the theme and language preferences.
// Made once, when the start has finished; it asks the session controller to
// restore the stored session as it is made.

#include "app/host_app_links.h"
#include "app/update_screens.h"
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
#endif

#include <functional>
#include <memory>

class QQmlEngine;

namespace kavru {

namespace shell {
class SuspendedFacade;
}

// What the root view shows and follows.
struct RootServices {
    AccountSuspensionStore& suspension;
    AppUpdateStore& updates;
    SelfUpdate& selfUpdate;
    ThemeModeService& themeMode;
    EffectiveLanguage& language;
    ThemeController& theme;
    UrlOpener& opener;
    // None until the session controller exists.
    session::AuthSession* session = nullptr;
    // The links the desktop opens the program with, and where they go; none
    // until the session controller exists.
    AppLinkSource* links = nullptr;
    AppLinkDoor* door = nullptr;
    // The suspended page's holder for one suspension.
    std::function<std::unique_ptr<shell::SuspendedCubit>(const AccountSuspension&)> makeSuspendedCubit;
    // The routed screen and the overlays around it (the shell's facades);
    // none in views that show no routes.
    QObject* router = nullptr;
    QObject* lockCover = nullptr;
    QObject* voiceBar = nullptr;
    QObject* incomingCalls = nullptr;
    // Turns true when the high noise-suppression level fell back to medium
    // during a call; none in views without the call engine's levels.
    Observable<bool>* noiseFallback = nullptr;
    // The view tree's engine, whose texts follow the effective language;
    // none in views without one.
    QQmlEngine* viewTree = nullptr;
};

// Where the "What's new" logic starts watching the session controller,
// before the restore is asked for.
class WhatsNewWatch {
public:
    virtual ~WhatsNewWatch() = default;
    virtual void watchStart(session::AuthSession& session) = 0;
};

class RootFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* suspendedPage READ suspendedPage NOTIFY suspensionChanged)
    Q_PROPERTY(QObject* updatePage READ updatePage NOTIFY updateRequiredChanged)
    Q_PROPERTY(QObject* updatePrompt READ updatePrompt CONSTANT)
    Q_PROPERTY(QObject* router READ router CONSTANT)
    Q_PROPERTY(QObject* lockCover READ lockCover CONSTANT)
    Q_PROPERTY(QObject* voiceBar READ voiceBar CONSTANT)
    Q_PROPERTY(QObject* incomingCalls READ incomingCalls CONSTANT)
    // The noise-suppression fall-back notice's flag.
    Q_PROPERTY(bool noiseFallback READ noiseFallback NOTIFY noiseFallbackChanged)

public:
    RootFacade(RootServices services, WhatsNewWatch& whatsNew, QObject* parent = nullptr);
    ~RootFacade() override;

    QObject* suspendedPage() const;
    QObject* updatePage() const;
    QObject* updatePrompt() const;
    QObject* router() const { return services_.router; }
    QObject* lockCover() const { return services_.lockCover; }
    QObject* voiceBar() const { return services_.voiceBar; }
    QObject* incomingCalls() const { return services_.incomingCalls; }
    bool noiseFallback() const { return services_.noiseFallback && services_.noiseFallback->value(); }

signals:
    void suspensionChanged();
    void updateRequiredChanged();
    void noiseFallbackChanged();

private:
    void followSuspension(const std::optional<AccountSuspension>& suspension);
    void followUpdate(const std::optional<AppUpdate>& update);
    void followLanguage(const QString& locale);

    RootServices services_;
    std::unique_ptr<shell::SuspendedCubit> suspendedCubit_;
    QPointer<shell::SuspendedFacade> suspendedFacade_;
    QPointer<UpdatePageFacade> updatePage_;
    QPointer<UpdatePromptFacade> updatePrompt_;
    SubscriptionBag subscriptions_;
};

}  // namespace kavru
