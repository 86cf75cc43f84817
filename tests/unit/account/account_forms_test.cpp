// The account screens' facades over the real form holders, with the service
// and the session admission faked: where each refusal lands, what the screen
// does next, and the waits on the manual clock.

#include "features/account/change_password_screen.h"
#include "features/account/check_email_screen.h"
#include "features/account/create_account_screen.h"
#include "features/account/device_picker_screen.h"
#include "features/account/forgot_password_screen.h"
#include "features/account/reset_password_screen.h"
#include "features/account/sign_in_screen.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/account/fake_auth_service.h"
#include "tests/support/loop_test.h"

#include <QSignalSpy>
#include <QVariantMap>

namespace kavru::account::test {
namespace {

class FormsTest : public kavru::test::LoopTest {
protected:
    std::unique_ptr<SignInFacade> signIn(QString prefill = {}) {
        auto facade = std::make_unique<SignInFacade>(
            std::make_unique<LoginCubit>(admission, session),
            [this] { return std::make_unique<LoginCubit>(admission, session); }, session, std::move(prefill), theme,
            navigator, links, stage, clock);
        drain();
        return facade;
    }
    ThemeController theme{clock};
    HeldAdmission admission;
    HeldAuthApi service;
    FakeAuthSession session;
    FakeNavigator navigator;
    FakeLinks links;
    FakeThemeToggle stage;
};

TEST_F(FormsTest, SignInArrivalNotes) {
    session.setState(session::SignedOut{QStringLiteral("SESSION_EXPIRED"), QStringLiteral("owner@kavru.test")});
    auto expired = signIn();
    EXPECT_TRUE(expired->hasArrival());
    EXPECT_FALSE(expired->arrivalWarning());
    EXPECT_EQ(expired->email(), "owner@kavru.test");
    // A route's own e-mail wins over the owner's.
    EXPECT_EQ(signIn("typed@kavru.test")->email(), "typed@kavru.test");

    session.setState(session::SignedOut{QStringLiteral("DEVICE_REVOKED"), std::nullopt});
    auto revoked = signIn();
    EXPECT_TRUE(revoked->arrivalWarning());
    EXPECT_EQ(revoked->email(), "");
    theme.setLanguage("tr");
    EXPECT_EQ(revoked->arrivalTitle(), "Bu cihazın oturumu, diğer cihazlarından biri tarafından kapatıldı.");

    session.setState(session::SignedOut{});
    EXPECT_FALSE(signIn()->hasArrival());
}

TEST_F(FormsTest, SignInSendsOnceWaitsOutARateLimitAndToastsWithoutACode) {
    auto facade = signIn();
    QSignalSpy toasts(facade.get(), &SignInFacade::toast);
    facade->setEmail("  ali@kavru.test ");
    facade->setPassword(" pass word ");
    facade->submit();
    facade->submit();
    drain();
    ASSERT_EQ(admission.logins.size(), 1u);
    EXPECT_EQ(admission.logins[0].email, "ali@kavru.test");
    EXPECT_EQ(admission.logins[0].password, " pass word ");
    EXPECT_TRUE(facade->inflight());

    admission.refuse(429, "RATE_LIMITED", Json{{"retry_after_seconds", 90}});
    drain();
    EXPECT_FALSE(facade->inflight());
    EXPECT_TRUE(facade->waiting());
    EXPECT_EQ(facade->waitText(), "Too many sign-in attempts from this network. Please try again in 1:30.");
    clock.advance(89'000);
    EXPECT_EQ(facade->waitText(), "Too many sign-in attempts from this network. Please try again in 0:01.");
    clock.advance(1000);
    EXPECT_FALSE(facade->waiting());
    EXPECT_EQ(facade->email(), "  ali@kavru.test ");  // typed texts survive

    facade->submit();
    drain();
    admission.drop();
    drain();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), "Couldn't connect to Kavru. Please try again.");
    EXPECT_EQ(facade->generalLine(), "");

    facade->submit();
    drain();
    admission.refuse(400, "SOMETHING_ELSE");
    drain();
    EXPECT_EQ(facade->generalLine(), "Something went wrong. Try again.");
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(FormsTest, SignInStaysInFlightAfterAnAdmissionUntilTheSessionAnswers) {
    auto facade = signIn();
    facade->submit();
    drain();
    admission.admit();
    drain();
    ASSERT_EQ(session.count<session::AdmitSucceeded>(), 1);
    EXPECT_TRUE(facade->inflight());
    auto& event = std::get<session::AdmitSucceeded>(session.events.back());
    event.done->complete(false);  // overtaken: the form is usable again
    drain();
    EXPECT_FALSE(facade->inflight());
    EXPECT_EQ(facade->generalLine(), "");
}

TEST_F(FormsTest, DeviceLimitOpensThePickerWhichSignsTheChosenDeviceOut) {
    auto facade = signIn();
    QSignalSpy limit(facade.get(), &SignInFacade::deviceLimitReached);
    facade->setEmail(" ali@kavru.test");
    facade->setPassword("secret123");
    facade->submit();
    drain();
    const Json devices = Json::array(
        {Json{{"id", 4}, {"platform", "web"}, {"created_at", "2026-03-01T00:00:00Z"}},
         Json{{"id", 2}, {"platform", "ios"}, {"created_at", "2026-01-01T00:00:00Z"}, {"label", "Phone"}}, "junk"});
    admission.refuse(409, "DEVICE_LIMIT_REACHED", Json{{"active_devices", devices}});
    drain();
    ASSERT_EQ(limit.size(), 1);
    ASSERT_TRUE(facade->pickerArgs());
    EXPECT_EQ(facade->pickerArgs()->email, "ali@kavru.test");
    EXPECT_EQ(facade->pickerArgs()->limit, 2);  // no "limit": the number listed

    auto* picker = qobject_cast<DevicePickerFacade*>(facade->makePicker());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->limitText(),
              "This account already has its limit of 2 devices signed in. Choose one to sign out so this device can "
              "take its place.");
    EXPECT_EQ(picker->devices()[0].toMap().value("id").toInt(), 2);  // oldest first
    EXPECT_FALSE(picker->canSignOut());
    picker->signOut();
    picker->choose(4);
    EXPECT_TRUE(picker->canSignOut());
    picker->signOut();
    drain();
    ASSERT_EQ(admission.logins.size(), 2u);
    EXPECT_EQ(admission.logins[1].revoke, 4);
    picker->choose(2);  // inert in flight
    EXPECT_EQ(picker->chosen(), 4);

    const Json fresh = Json::array({Json{{"id", 9}, {"platform", "linux"}, {"created_at", "2026-02-01T00:00:00Z"}}});
    admission.refuse(409, "REVOKE_DEVICE_INVALID", Json{{"active_devices", fresh}, {"limit", 3}});
    drain();
    EXPECT_EQ(picker->chosen(), -1);
    EXPECT_EQ(picker->devices().size(), 1);
    EXPECT_EQ(picker->notice(), "That device was already signed out — pick another.");
    EXPECT_EQ(picker->limit(), 3);

    QSignalSpy toasts(picker, &DevicePickerFacade::toast);
    picker->choose(9);
    picker->signOut();
    drain();
    admission.drop();
    drain();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), "Couldn't reach Kavru.");
    EXPECT_EQ(picker->chosen(), 9);  // the choice stays
    picker->signOut();
    drain();
    admission.refuse(500, "OOPS", Json{{"active_devices", "not a list"}});
    drain();
    theme.setLanguage("tr");
    EXPECT_EQ(picker->notice(), "Bir şeyler ters gitti. Tekrar dene.");
    EXPECT_EQ(picker->devices().size(), 1);
}

TEST_F(FormsTest, EachClosedPickerDialogIsReleasedWhileTheSignInScreenStays) {
    auto facade = signIn();
    facade->setEmail("ali@kavru.test");
    facade->setPassword("secret123");
    facade->submit();
    drain();
    admission.refuse(409, "DEVICE_LIMIT_REACHED", Json{{"active_devices", Json::array()}});
    drain();
    QPointer<QObject> first = facade->makePicker();
    QPointer<QObject> second = facade->makePicker();
    ASSERT_TRUE(first && second);
    facade->releasePicker(first);
    facade->releasePicker(first);    // once only
    facade->releasePicker(nullptr);  // not one of its pickers
    drain();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    facade->releasePicker(second);
    drain();
    EXPECT_FALSE(second);
}

class CheckEmailTest : public FormsTest {
protected:
    std::unique_ptr<CheckEmailFacade> open() {
        const RegisterSuccess signup{"ali@kavru.test", "ali", "secret123", 900, 60};
        auto facade =
            std::make_unique<CheckEmailFacade>(std::make_unique<VerifyCubit>(admission, service.api, signup), signup,
                                               session, QStringLiteral("no-reply@kavru.test"), theme, navigator, clock);
        drain();
        return facade;
    }
};

TEST_F(CheckEmailTest, TheSixthDigitSubmitsAndAWrongCodeClearsTheField) {
    auto facade = open();
    EXPECT_EQ(facade->expiryLine(), "The code expires in 15:00.");
    EXPECT_EQ(facade->resendLabel(), "Resend code in 1:00");
    EXPECT_FALSE(facade->canResend());
    facade->setCode("12a345");
    EXPECT_EQ(facade->code(), "12345");
    EXPECT_FALSE(facade->canVerify());
    facade->verify();
    drain();
    EXPECT_TRUE(admission.codes.empty());
    facade->setCode("123456");
    drain();
    ASSERT_EQ(admission.codes.size(), 1u);
    admission.refuse(400, "VERIFY_CODE_WRONG", Json{{"attempts_remaining", 1}});
    drain();
    EXPECT_EQ(facade->code(), "");
    EXPECT_EQ(facade->codeLine(), "That code isn't right. 1 try left before this sign-up is cancelled.");
    EXPECT_EQ(facade->expiryLine(), "");

    facade->setCode("654321");
    drain();
    admission.admit();
    drain();
    EXPECT_EQ(session.count<session::AdmitSucceeded>(), 1);
}

TEST_F(CheckEmailTest, ANewCodeRestartsBothCountdownsAndNamesTheAddress) {
    auto facade = open();
    QSignalSpy toasts(facade.get(), &CheckEmailFacade::toast);
    clock.advance(60'000);
    EXPECT_TRUE(facade->canResend());
    EXPECT_EQ(facade->resendLabel(), "Resend code");
    facade->setCode("111111");
    drain();
    admission.refuse(400, "VERIFY_CODE_EXPIRED");
    drain();
    EXPECT_TRUE(facade->offerNewCode());
    facade->resend();
    drain();
    ASSERT_EQ(service.transport->paths.back(), "/v1/auth/register");
    service.transport->answer(200, R"({"expires_in_seconds": 900, "resend_after_seconds": 60})");
    drain();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), "New code sent to ali@kavru.test.");
    EXPECT_EQ(facade->resendGeneration(), 1);
    EXPECT_EQ(facade->resendLabel(), "Resend code in 1:00");
    EXPECT_FALSE(facade->offerNewCode());
    EXPECT_EQ(facade->expiryLine(), "The code expires in 15:00.");
}

TEST_F(CheckEmailTest, AGoneSignUpOffersOnlyToStartOver) {
    auto facade = open();
    facade->setCode("123456");
    drain();
    admission.refuse(404, "SIGNUP_NOT_FOUND");
    drain();
    EXPECT_TRUE(facade->destroyed());
    EXPECT_EQ(facade->destroyedText(), "We can't find this sign-up any more. You can start over right now.");
    facade->resend();
    facade->setCode("654321");
    drain();
    EXPECT_EQ(admission.codes.size(), 1u);
    EXPECT_TRUE(service.transport->paths.empty());
    facade->startOver();
    ASSERT_EQ(navigator.last().kind, "replace");
    EXPECT_EQ(navigator.last().location, "/auth/register");
    const auto prefill = std::any_cast<CreateAccountPrefill>(navigator.last().extra);
    EXPECT_EQ(prefill.username, "ali");
    EXPECT_EQ(prefill.password, "secret123");
}

TEST_F(FormsTest, CreateAccountChecksLocallyThenPlacesRefusals) {
    CreateAccountFacade facade(std::make_unique<RegisterCubit>(service.api), {}, theme, navigator, links, stage, clock);
    EXPECT_EQ(facade.emailError(), "");
    facade.submit();
    EXPECT_TRUE(service.transport->paths.empty());
    EXPECT_EQ(facade.emailError(), "Enter your email.");
    EXPECT_EQ(facade.setUsername("Ab C_1"), "abc_1");
    EXPECT_EQ(facade.usernameError(), "");  // fixed at once
    EXPECT_EQ(facade.passwordError(), "At least 8 characters.");
    facade.setEmail(" ali@kavru.test ");
    facade.setPassword("12345678");
    facade.submit();
    drain();
    ASSERT_EQ(service.transport->bodies.size(), 1u);
    EXPECT_EQ(service.transport->bodies[0]["username"], "abc_1");
    EXPECT_EQ(service.transport->bodies[0]["email"], "ali@kavru.test");

    service.transport->refuse(409, "USERNAME_PENDING");
    drain();
    EXPECT_TRUE(facade.usernameHint().contains("It frees up in 0:00 if they don't."));
    facade.submit();
    drain();
    service.transport->refuse(429, "REGISTER_COOLDOWN", Json{{"retry_after_seconds", 3}});
    drain();
    EXPECT_TRUE(facade.waiting());
    theme.setLanguage("tr");
    EXPECT_EQ(facade.waitText(), "Az önce kod istedin. 0:03 sonra tekrar deneyebilirsin.");
    clock.advance(3000);
    EXPECT_FALSE(facade.waiting());

    facade.submit();
    drain();
    service.transport->answer(200, R"({"expires_in_seconds": 900, "resend_after_seconds": 60})");
    drain();
    ASSERT_EQ(navigator.last().location, "/auth/verify");
    EXPECT_EQ(std::any_cast<RegisterSuccess>(navigator.last().extra).username, "abc_1");
    EXPECT_TRUE(facade.termsMarkup().contains("<a href=\"privacy\"><u>Gizlilik politikasını</u></a>"));
}

TEST_F(FormsTest, ForgotThenResetEndsOnSignInWithTheAddress) {
    ForgotPasswordFacade forgot(std::make_unique<ForgotCubit>(service.api), QStringLiteral("   "), theme, navigator,
                                clock);
    EXPECT_FALSE(forgot.canSubmit());
    forgot.setEmail(" ali@kavru.test ");
    forgot.submit();
    drain();
    service.transport->refuse(429, "RATE_LIMITED", Json{{"retry_after_seconds", 5}});
    drain();
    EXPECT_EQ(forgot.waitText(), "Too many requests from this network. Try again in 0:05.");
    EXPECT_FALSE(forgot.canSubmit());
    clock.advance(5000);
    forgot.submit();
    drain();
    service.transport->answer(200, R"({"expires_in_seconds": 900, "resend_after_seconds": 0})");
    drain();
    ASSERT_EQ(navigator.last().kind, "replace");
    const auto args = std::any_cast<ResetArgs>(navigator.last().extra);
    EXPECT_EQ(args.email, "ali@kavru.test");

    ResetPasswordFacade reset(std::make_unique<ResetCubit>(service.api, args.email), args, theme, navigator, clock);
    QSignalSpy toasts(&reset, &ResetPasswordFacade::toast);
    EXPECT_EQ(reset.resendLine(), "");  // a delay of 0: the link at once
    reset.setCode("12345");
    reset.setPassword("newpass12");
    EXPECT_FALSE(reset.canSubmit());
    reset.setCode("123456");
    reset.submit();
    drain();
    // A rate-limited attempt waits in place of the button, texts kept.
    service.transport->refuse(429, "RATE_LIMITED", Json{{"retry_after_seconds", 2}});
    drain();
    EXPECT_TRUE(reset.waiting());
    EXPECT_EQ(reset.generalLine(), "");
    EXPECT_EQ(reset.code(), "123456");
    clock.advance(2000);
    EXPECT_TRUE(reset.canSubmit());
    reset.submit();
    drain();
    service.transport->answer(200);
    drain();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), "Password changed. Sign in with your new one.");
    EXPECT_EQ(navigator.last().kind, "go");
    EXPECT_EQ(navigator.last().location, "/auth");
    EXPECT_EQ(std::any_cast<QString>(navigator.last().extra), "ali@kavru.test");
}

TEST_F(FormsTest, ResetCancelledCodeLeavesOnlyANewRequest) {
    ResetPasswordFacade reset(std::make_unique<ResetCubit>(service.api, "a@b.c"), ResetArgs{"a@b.c", 900, 60}, theme,
                              navigator, clock);
    reset.setCode("123456");
    reset.setPassword("newpass12");
    reset.submit();
    drain();
    service.transport->refuse(400, "RESET_CODE_DESTROYED");
    drain();
    EXPECT_TRUE(reset.destroyed());
    EXPECT_FALSE(reset.canSubmit());
    reset.requestNewCode();
    EXPECT_EQ(navigator.last().location, "/auth/forgot");
}

TEST_F(FormsTest, ChangePasswordInSettingsEmptiesTheFormAfterEachSuccess) {
    ChangePasswordFacade facade(std::make_unique<ChangePasswordCubit>(service.api), false, theme, navigator, clock);
    QSignalSpy toasts(&facade, &ChangePasswordFacade::toast);
    facade.setFresh("newpass12");
    EXPECT_FALSE(facade.canSubmit());
    facade.setCurrent(" ");
    EXPECT_TRUE(facade.canSubmit());
    for (int round = 0; round < 2; ++round) {
        facade.setCurrent("old");
        facade.setFresh("newpass12");
        facade.submit();
        drain();
        service.transport->answer(200);
        drain();
        EXPECT_EQ(facade.current(), "");
    }
    EXPECT_EQ(toasts.size(), 2);
    facade.setCurrent("old");
    facade.setFresh("newpass12");
    facade.submit();
    drain();
    service.transport->refuse(403, "PASSWORD_BLOCKED", Json{{"retry_after_seconds", 120}});
    drain();
    EXPECT_EQ(toasts.size(), 2);
    EXPECT_EQ(facade.refusalLine(), "Too many wrong passwords. Try again in 2 minutes.");
    EXPECT_EQ(facade.current(), "old");
    EXPECT_TRUE(navigator.steps.empty());
}

TEST_F(FormsTest, ChangePasswordOnItsPageClosesAfterSuccess) {
    ChangePasswordFacade facade(std::make_unique<ChangePasswordCubit>(service.api), true, theme, navigator, clock);
    facade.setCurrent("old");
    facade.setFresh("newpass12");
    facade.submit();
    drain();
    service.transport->answer(204, "");
    drain();
    ASSERT_FALSE(navigator.steps.empty());
    EXPECT_EQ(navigator.last().kind, "pop");
    facade.manageDevices();
    EXPECT_EQ(navigator.last().location, "/settings/devices");
}

}  // namespace
}  // namespace kavru::account::test
