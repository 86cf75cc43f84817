/*
 * Builds real facades over one shared set of fakes, and lets QML answer the fakes and read what
 * was asked of them. A factory call such as signIn makes a cubit and a facade, and keep() owns the
 * facade and forwards its state changes to `changed`. Requests then wait in a fake until a call
 * such as admit, answer or answerDevices settles the oldest. The refused screens go through this
 * whole path in one call: build, fill in, submit, refuse. Because the fakes are shared, the counts
 * and waiting requests of several screens on one object add up.
 */
#pragma once

// The account screens over fakes, for the views' tests and the gallery:
// each call makes a real holder and facade with fake services behind them,
// owned by this object; the fakes are driven from QML.

#include "base/time/manual_clock.h"
#include "features/account/change_password_screen.h"
#include "features/account/check_email_screen.h"
#include "features/account/create_account_screen.h"
#include "features/account/device_list_screen.h"
#include "features/account/device_picker_screen.h"
#include "features/account/forgot_password_screen.h"
#include "features/account/reset_password_screen.h"
#include "features/account/sign_in_screen.h"
#include "features/account/account_stage.h"
#include "features/account/block_actions.h"
#include "features/account/blocked_users_screen.h"
#include "core/settings/language_prefs.h"
#include "platform/keychain/memory_keychain_store.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/account/fake_auth_service.h"
#endif

#include <QObject>
#include <QQmlEngine>
#include <QTimeZone>

#include <memory>
#include <vector>

namespace kavru::account::test {

// The properties are computed from the fakes at each read. `changed` only tells QML to read them
// again; it comes from answer calls such as admit and from the stateChanged of each kept facade.
class AccountScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(int signOutRequests READ signOutRequests NOTIFY changed)
    Q_PROPERTY(int revokes READ revokes NOTIFY changed)
    Q_PROPERTY(int pops READ pops NOTIFY changed)
    Q_PROPERTY(int logins READ logins NOTIFY changed)
    Q_PROPERTY(int codes READ codes NOTIFY changed)
    Q_PROPERTY(int requests READ requests NOTIFY changed)
    Q_PROPERTY(QString lastLocation READ lastLocation NOTIFY changed)
    Q_PROPERTY(int lastRevoke READ lastRevoke NOTIFY changed)
    Q_PROPERTY(int legalOpened READ legalOpened NOTIFY changed)

public:
    // `theme` is the one the views use; `clock` drives the countdowns.
    // `blocks` is the block list the blocked people's page shows, if any;
    // `stage` the theme toggle of the sign-in and create-account screens
    // (one over a keychain of its own without it).
    AccountScreens(ThemeController& theme, Clock& clock, FakeBlocks* blocks = nullptr, ThemeToggle* stage = nullptr,
                   QObject* parent = nullptr)
        : QObject(parent),
          theme_(theme),
          clock_(clock),
          blocks_(blocks),
          stage_(stage ? *stage : ownStage_),
          blockActions_(blocks ? std::make_unique<BlockActions>(*blocks, theme, noCalls_) : nullptr) {}

    Q_INVOKABLE QObject* deviceList() {
        // The fixed UTC zone keeps the dates shown the same on machines in different time zones.
        auto facade = std::make_unique<DeviceListFacade>(std::make_unique<DeviceListCubit>(devices_, session_), theme_,
                                                         navigator_, QTimeZone::utc());
        return keep(std::move(facade));
    }
    // The sign-in screen, arriving after a sign-out for `reason` ("" for none).
    Q_INVOKABLE QObject* signIn(const QString& reason, const QString& prefill) {
        // Set before the facade is built, so that it finds the signed-out state from its first
        // moment. An empty reason is passed as no value.
        session_.setState(session::SignedOut{reason.isEmpty() ? std::nullopt : std::optional<QString>(reason),
                                             QStringLiteral("owner@kavru.test")});
        // The facade gets a first cubit and a function that makes further ones. All of them use
        // the same admission and session, so a login sent by a later cubit joins the same queue
        // and the same count.
        return keep(std::make_unique<SignInFacade>(
            std::make_unique<LoginCubit>(admission_, session_),
            [this] { return std::make_unique<LoginCubit>(admission_, session_); }, session_, prefill, theme_,
            navigator_, links_, stage_, clock_));
    }
    Q_INVOKABLE QObject* picker(int limit, int count) {
        // The limit and the number of devices are independent, so a test can show a list below, at
        // or above the limit.
        DevicePickerArgs args{QStringLiteral("ali@kavru.test"), QStringLiteral("secret123"), limit, {}};
        for (int i = 0; i < count; ++i) args.devices.push_back(device(i));
        return keep(std::make_unique<DevicePickerFacade>(std::make_unique<LoginCubit>(admission_, session_),
                                                         std::move(args), theme_, navigator_, QTimeZone::utc()));
    }
    Q_INVOKABLE QObject* checkEmail(int expires, int resendAfter) {
        const RegisterSuccess signup{QStringLiteral("ali@kavru.test"), QStringLiteral("ali"),
                                     QStringLiteral("secret123"), expires, resendAfter};
        // This screen can wait in two places: the code check goes to the admission, answered by
        // admit or refuseAdmission, and the request for a new code goes to the service, answered
        // by answer or refuse.
        return keep(std::make_unique<CheckEmailFacade>(std::make_unique<VerifyCubit>(admission_, service_.api, signup),
                                                       signup, session_, QStringLiteral("no-reply@kavru.app"), theme_,
                                                       navigator_, clock_));
    }
    Q_INVOKABLE QObject* createAccount(const QString& email) {
        return keep(std::make_unique<CreateAccountFacade>(std::make_unique<RegisterCubit>(service_.api),
                                                          CreateAccountPrefill{email, {}, {}}, theme_, navigator_,
                                                          links_, stage_, clock_));
    }
    Q_INVOKABLE QObject* forgot(const QString& email) {
        return keep(std::make_unique<ForgotPasswordFacade>(std::make_unique<ForgotCubit>(service_.api), email, theme_,
                                                           navigator_, clock_));
    }
    Q_INVOKABLE QObject* reset(int expires, int resendAfter) {
        const ResetArgs args{QStringLiteral("ali@kavru.test"), expires, resendAfter};
        return keep(std::make_unique<ResetPasswordFacade>(std::make_unique<ResetCubit>(service_.api, args.email), args,
                                                          theme_, navigator_, clock_));
    }
    Q_INVOKABLE QObject* changePassword(bool onPage) {
        return keep(std::make_unique<ChangePasswordFacade>(std::make_unique<ChangePasswordCubit>(service_.api), onPage,
                                                           theme_, navigator_, clock_));
    }
    // Screens brought to a refused state at once (the gallery's pages).
    Q_INVOKABLE QObject* refusedSignIn(const QString& reason, const QString& code, const QString& details) {
        // The cast only recovers the concrete type for the setters; the object already belongs to
        // keep().
        auto* facade = qobject_cast<SignInFacade*>(signIn(reason, QString()));
        facade->setEmail(QStringLiteral("ali@kavru.test"));
        facade->setPassword(QStringLiteral("secret123"));
        facade->submit();
        // Must follow submit: a refusal reaches only a login that is already waiting, and sent
        // earlier it would leave the screen pending. RATE_LIMITED travels with status 429, other
        // codes with 403.
        refuseAdmission(code == QLatin1String("RATE_LIMITED") ? 429 : 403, code, details);
        return facade;
    }
    Q_INVOKABLE QObject* refusedPicker(const QString& code, const QString& details) {
        auto* facade = qobject_cast<DevicePickerFacade*>(picker(3, 3));
        facade->choose(1);
        facade->signOut();
        // Takes effect only if the choice and the sign-out above have put a login in the
        // admission's queue.
        refuseAdmission(409, code, details);
        return facade;
    }
    Q_INVOKABLE QObject* refusedCode(const QString& code, const QString& details) {
        auto* facade = qobject_cast<CheckEmailFacade*>(checkEmail(900, 45));
        facade->setCode(QStringLiteral("123456"));
        // No submit comes before this, so entering the six digits must itself start the check;
        // otherwise there is nothing waiting to refuse.
        refuseAdmission(400, code, details);
        return facade;
    }
    Q_INVOKABLE QObject* refusedSignUp(const QString& code, const QString& details) {
        auto* facade = qobject_cast<CreateAccountFacade*>(createAccount(QStringLiteral("ali@kavru.test")));
        facade->setUsername(QStringLiteral("ali_k"));
        // With an empty code the short password is submitted and no service answer follows, which
        // leaves the form's own response on show. With a code the longer password is sent and the
        // 409 below answers it.
        facade->setPassword(code.isEmpty() ? QStringLiteral("short") : QStringLiteral("secret123"));
        facade->submit();
        if (!code.isEmpty()) refuse(409, code, details);
        return facade;
    }
    Q_INVOKABLE QObject* refusedForgot(const QString& code, const QString& details) {
        auto* facade = qobject_cast<ForgotPasswordFacade*>(forgot(QStringLiteral("ali@kavru.test")));
        facade->submit();
        refuse(429, code, details);
        return facade;
    }
    Q_INVOKABLE QObject* refusedReset(const QString& code, const QString& details) {
        auto* facade = qobject_cast<ResetPasswordFacade*>(reset(900, 60));
        // An empty code returns the form untouched, before anything is typed or sent.
        if (code.isEmpty()) return facade;
        facade->setCode(QStringLiteral("123456"));
        facade->setPassword(QStringLiteral("newpass12"));
        facade->submit();
        refuse(400, code, details);
        return facade;
    }
    Q_INVOKABLE QObject* refusedChange(const QString& code, const QString& details) {
        auto* facade = qobject_cast<ChangePasswordFacade*>(changePassword(true));
        facade->setCurrent(QStringLiteral("old-secret"));
        facade->setFresh(QStringLiteral("new-secret"));
        facade->submit();
        refuse(403, code, details);
        return facade;
    }
    Q_INVOKABLE QObject* listedDevices(int count, int limit) {
        QObject* facade = deviceList();
        // The facade has to exist first: this answers a listing that is already waiting, and with
        // none waiting the devices made for it are dropped.
        answerDevices(count, limit);
        return facade;
    }

    // The block list's people and answers.
    Q_INVOKABLE void blocked(const QString& userId, const QString& username, int at,
                             const QString& displayName = QString()) {
        // Without a block list this and answerBlock do nothing, and blockRefreshes reports 0.
        if (blocks_) blocks_->add(userId, username, at, displayName);
    }
    Q_INVOKABLE void answerBlock(bool ok) {
        if (blocks_ && !blocks_->pending.empty()) blocks_->answer(ok);
    }
    Q_INVOKABLE int blockRefreshes() const { return blocks_ ? blocks_->refreshes : 0; }
    // The blocked people's page (over `blocks`).
    Q_INVOKABLE QObject* plainPage() {
        // QML gets null when the object was made without a block list.
        if (!blockActions_) return nullptr;
        return keep(std::make_unique<BlockedUsersFacade>(*blockActions_, theme_, navigator_));
    }

    // The session admission's answers (sign-in and code check).
    Q_INVOKABLE void admit() {
        // The fakes take the front of their queue unchecked, so the test for a waiting request is
        // made here. With none, the call only emits `changed`.
        if (!admission_.pending.empty()) admission_.admit();
        emit changed();
    }
    Q_INVOKABLE void refuseAdmission(int status, const QString& code, const QString& details) {
        // The details must be valid JSON text, "{}" for none, since parse throws on anything else.
        // The Latin-1 bytes are a temporary that lives until the whole call ends, long enough for
        // refuse to copy the code.
        if (!admission_.pending.empty())
            admission_.refuse(status, code.toLatin1().constData(), Json::parse(details.toStdString()));
        emit changed();
    }
    Q_INVOKABLE void dropAdmission() {
        if (!admission_.pending.empty()) admission_.drop();
        emit changed();
    }
    // The service's answers (create account, new code, reset, change).
    Q_INVOKABLE void answer(int status, const QString& body) {
        if (!service_.transport->pending.empty()) service_.transport->answer(status, body.toUtf8());
        emit changed();
    }
    Q_INVOKABLE void refuse(int status, const QString& code, const QString& details) {
        // Unlike refuseAdmission, this refusal travels as an HTTP body, so the real client and API
        // turn it into an error. The same rule for JSON details applies.
        if (!service_.transport->pending.empty())
            service_.transport->refuse(status, code.toLatin1().constData(), Json::parse(details.toStdString()));
        emit changed();
    }
    // This and the next two count everything asked since the object was made, answered or not;
    // they do not go down.
    int logins() const { return static_cast<int>(admission_.logins.size()); }
    int codes() const { return static_cast<int>(admission_.codes.size()); }
    int requests() const { return static_cast<int>(service_.transport->paths.size()); }
    // Empty before the first step, and also right after a pop, which is recorded without a
    // location.
    QString lastLocation() const { return navigator_.steps.empty() ? QString() : navigator_.last().location; }
    // Looks at the latest login only. -1 means there was no login or it named no device to revoke;
    // ids made by device() start at 1, so the two cannot be confused.
    int lastRevoke() const {
        return admission_.logins.empty() || !admission_.logins.back().revoke
                   ? -1
                   : static_cast<int>(*admission_.logins.back().revoke);
    }
    int legalOpened() const { return static_cast<int>(links_.legal.size()); }

    // Answers the waiting device list with `count` devices (the second one
    // this device) against `limit`.
    Q_INVOKABLE void answerDevices(int count, int limit) {
        DeviceListing listing{limit, {}};
        for (int i = 0; i < count; ++i) listing.devices.push_back(device(i));
        // A listing answers one request: after a second ask from the facade, this must be called
        // again.
        if (!devices_.listings.empty()) devices_.answerList(std::move(listing));
        emit changed();
    }
    Q_INVOKABLE void failDevices() {
        if (!devices_.listings.empty()) devices_.failList();
    }
    Q_INVOKABLE void answerRevoke(bool ok) {
        if (!devices_.revokes.empty()) devices_.answerRevoke(ok);
        emit changed();
    }
    Q_INVOKABLE void setSigningOut(bool signingOut) {
        // Replaces the whole session state, not just the flag, so a signed-out state set by signIn
        // is gone afterwards.
        session_.setState(session::Authenticated{QStringLiteral("u1"), 2, std::nullopt, signingOut});
    }
    Q_INVOKABLE void advance(int ms) {
        // The cast is unchecked: calling this requires that the clock given to the constructor is
        // a ManualClock.
        static_cast<ManualClock&>(clock_).advance(ms);
        emit changed();
    }
    // How many screens the navigator's stack holds: 1 is a screen with
    // nothing under it.
    Q_INVOKABLE void setStackDepth(int depth) { navigator_.setDepth(depth); }

    int signOutRequests() const { return session_.count<session::SignOutRequested>(); }
    // Counts revokes asked for, including those answered with a refusal.
    int revokes() const { return static_cast<int>(devices_.revoked.size()); }
    int pops() const {
        int n = 0;
        // Pops made at depth 1 count too, since the navigator records them although the depth
        // stays.
        for (const auto& step : navigator_.steps) n += step.kind == QLatin1String("pop") ? 1 : 0;
        return n;
    }

signals:
    void changed();

private:
    static DeviceRow device(int i) {
        // Seven names, matching the remainder taken below; an added platform needs that divisor
        // raised or it is not reached.
        static const char* kPlatforms[] = {"macos", "ios", "windows", "linux", "web", "android", "ipad"};
        // Rows are fixed by their index: i = 1 gives id 2, "ios", and is marked as this device; i
        // = 2 carries the only custom name; i = 9 gives id 10 and wraps round to "windows". Each
        // row is dated 40 days after the one before, and the LL suffix makes that product 64-bit.
        return DeviceRow{static_cast<uint32_t>(i + 1), QString::fromLatin1(kPlatforms[i % 7]),
                         i == 2 ? std::optional<QString>(QStringLiteral("Work laptop")) : std::nullopt,
                         QDateTime::fromSecsSinceEpoch(1767225600 + i * 86400LL * 40, QTimeZone::utc()), i == 1};
    }
    QObject* keep(std::unique_ptr<QObject> facade) {
        // QML would otherwise take ownership of a parentless object returned from an invokable,
        // and its garbage collector could delete what facades_ also deletes.
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
        // Nothing is removed before this object dies, and growth of the vector moves the pointers,
        // not the facades, so an object handed to QML earlier stays valid.
        facades_.push_back(std::move(facade));
        // Connected by name because only a QObject is known here. Each type passed in must have a
        // stateChanged() signal; a missing one shows up as a warning at run time, not as a compile
        // error.
        connect(facades_.back().get(), SIGNAL(stateChanged()), this, SIGNAL(changed()));
        return facades_.back().get();
    }

    // A block here ends no call.
    class NoCallsHere final : public CallsWithPeople {
    public:
        void endCallWith(const QString&) override {}
    };

    ThemeController& theme_;
    Clock& clock_;
    // Not owned, and may be null.
    FakeBlocks* blocks_;
    MemoryKeychainStore ownKeychain_;
    ThemeModeService ownModes_{ownKeychain_};
    // Members are built in the order declared: the keychain, the mode service over it, then this
    // stage over both the theme and the modes. Reordering them would hand out objects not yet
    // built.
    AccountStage ownStage_{theme_, ownModes_};
    // Either the caller's toggle, which must outlive this object, or ownStage_ above.
    ThemeToggle& stage_;
    NoCallsHere noCalls_;
    // Declared after noCalls_, which it is built with; null when there is no block list.
    std::unique_ptr<BlockActions> blockActions_;
    FakeDevices devices_;
    FakeAuthSession session_;
    FakeNavigator navigator_;
    FakeLinks links_;
    HeldAdmission admission_;
    HeldAuthApi service_;
    // Last, so destroyed first: the facades are built over the fakes above, and the sign-in
    // screen's cubit function captures this object.
    std::vector<std::unique_ptr<QObject>> facades_;
};

}  // namespace kavru::account::test
