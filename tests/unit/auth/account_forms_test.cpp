// The account forms' state holders over a fake admitter, a fake session
// controller and scripted service answers.

#include "../network/network_support.h"
#include "auth_fakes.h"
#include "core/auth/auth_failure.h"
#include "core/network/account_api.h"
#include "features/account/change_password_cubit.h"
#include "features/account/forgot_cubit.h"
#include "features/account/login_cubit.h"
#include "features/account/register_cubit.h"
#include "features/account/reset_cubit.h"
#include "features/account/verify_cubit.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::test {
namespace {

using account::LoginCubit;

// Gives the same values on each call, so a test can compare a form's admit with a fresh
// admitted(). The session must then be told of user u1 on device 7.
AuthAdmitResult admitted() {
    return AuthAdmitResult{QStringLiteral("u1"), 7, QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("ada")};
}

// Wrapped as an exception pointer because that is what both AuthFailure::from() and
// FakeAdmission::failure take.
std::exception_ptr refusal(const char* code, Json details = Json::object()) {
    return std::make_exception_ptr(ApiException(QStringLiteral("refused"), 400, QString::fromLatin1(code), details));
}

// The empty response is what sets this apart from a refusal: no answer came at all, so there is no
// status and no code to read.
std::exception_ptr unreachable() {
    return std::make_exception_ptr(
        HttpFailure(HttpRequest{}, std::nullopt, HttpFailureKind::connection, QStringLiteral("connection refused")));
}

// Both entry points note the call first and then wait in answer(). A test can therefore close the
// door, look at what was sent and at the form in flight, and open the door to let the answer
// through.
class FakeAdmission final : public auth::SessionAdmission {
public:
    struct Call {
        QString kind, first, second;
        // Set for logins that name a device to revoke. A verification has no such argument and
        // leaves it empty.
        std::optional<int64_t> revoke;
    };
    std::vector<Call> calls;
    Door door;
    // Stays in force for all later calls until a test sets it back to null.
    std::exception_ptr failure;

    QCoro::Task<AuthAdmitResult> admitLogin(QString email, QString password,
                                            std::optional<int64_t> revokeDeviceId) override {
        calls.push_back({QStringLiteral("login"), email, password, revokeDeviceId});
        co_return co_await answer();
    }
    QCoro::Task<AuthAdmitResult> admitVerify(QString code, QString email) override {
        // The code goes into first and the email into second, while a login puts the email into
        // first. Checks on a verification's email must read second.
        calls.push_back({QStringLiteral("verify"), code, email, std::nullopt});
        co_return co_await answer();
    }

private:
    QCoro::Task<AuthAdmitResult> answer() {
        auto passing = door.pass();
        co_await std::move(passing);
        // Looked at after the door, so a failure set while a call is being held still applies to
        // that call.
        if (failure) std::rethrow_exception(failure);
        co_return admitted();
    }
};

// Notes admissions and does nothing more: the state does not move and the completer inside the
// event stays open. A test has to complete done itself, or the form's submit() keeps waiting.
class FakeSession final : public session::AuthSession {
public:
    session::AuthState current = session::AuthInitial{};
    Stream<session::AuthState> stream;
    std::vector<session::AdmitSucceeded> admits;

    const session::AuthState& state() const override { return current; }
    Stream<session::AuthState>& states() override { return stream; }
    void add(session::AuthEvent event) override {
        // The noted copy shares its completer with the form, so completing the copy is what
        // resumes the waiting submit().
        if (auto* admit = std::get_if<session::AdmitSucceeded>(&event)) admits.push_back(*admit);
    }
};

// Requests to the service and admissions take separate ways here: authApi goes through the
// scripted answers, the admission through its own fake. Holding one back does not hold back the
// other, which the resend test relies on.
class AccountFormsTest : public LoopTest {
protected:
    using Answer = std::function<HttpResponse(const HttpRequest&)>;
    // Looked up by path alone when a request comes in, so an answer can be added or replaced after
    // the form was built.
    std::map<QString, Answer> answers;
    ScriptedApi api{[this](const HttpRequest& request) -> QCoro::Task<HttpResponse> {
        if (auto it = answers.find(request.path); it != answers.end()) co_return it->second(request);
        // A path without an entry succeeds with an empty object. The change password test uses
        // this as its success answer.
        co_return jsonAnswer(200, Json::object());
    }};
    // The client belongs to api. The empty deleter lets AuthApi hold it as a shared pointer
    // without destroying it a second time.
    AuthApi authApi{std::shared_ptr<ApiClient>(api.api.get(), [](ApiClient*) {})};
    FakeAdmission admission;
    FakeSession session;

    // The answer stays until the path is given another. The lambda keeps code as a bare pointer,
    // so callers must pass text that outlives the requests, such as a literal.
    void refuse(const char* path, const char* code, Json details = Json::object()) {
        answers[QString::fromLatin1(path)] = [code, details](const HttpRequest&) {
            return jsonAnswer(400, Json{{"code", code}, {"message", "refused"}, {"details", details}});
        };
    }
    // Needs at least one sent request, as back() on an empty list is undefined. A request without
    // a JSON body reads as an empty object.
    Json lastBody() const { return api.sent->back().json.value_or(Json::object()); }
};

TEST_F(AccountFormsTest, FailureValueOfEveryKindOfError) {
    const auto coded = auth::AuthFailure::from(refusal("LOGIN_BLOCKED", Json{{"retry_after_seconds", 65.9}}));
    EXPECT_EQ(coded.code, QStringLiteral("LOGIN_BLOCKED"));
    EXPECT_EQ(coded.message, QStringLiteral("refused"));
    // A fraction is cut off, not rounded: 65.9 gives 65.
    EXPECT_EQ(coded.detailInt("retry_after_seconds"), 65);
    EXPECT_EQ(coded.detailInt("missing"), std::nullopt);

    const auto fromDetails = auth::AuthFailure::from(
        refusal("INVALID_CODE", Json{{"attempts_remaining", 2}, {"limit", "3"}, {"huge", 1e300}}));
    EXPECT_EQ(fromDetails.detailInt("attempts_remaining"), 2);
    // Text is not converted, so "3" counts as no number. The same goes for 1e300, which is a
    // number but fits no integer.
    EXPECT_EQ(fromDetails.detailInt("limit"), std::nullopt);
    EXPECT_EQ(fromDetails.detailInt("huge"), std::nullopt);

    struct Case {
        const char* name;
        std::exception_ptr error;
        QString message;
    };
    // An answer without a code, here a 502, is shown like no answer at all. Other exceptions keep
    // their own text as the message.
    const Case uncoded[] = {
        {"no answer", unreachable(), QStringLiteral("Couldn't reach Kavru.")},
        {"an answer without a code", std::make_exception_ptr(ApiException(QStringLiteral("bad gateway"), 502)),
         QStringLiteral("Couldn't reach Kavru.")},
        {"anything else", std::make_exception_ptr(std::runtime_error("key store locked")),
         QStringLiteral("key store locked")},
    };
    for (const Case& c : uncoded) {
        SCOPED_TRACE(c.name);
        const auto failure = auth::AuthFailure::from(c.error);
        EXPECT_EQ(failure.code, std::nullopt);
        EXPECT_EQ(failure.message, c.message);
        // Details are an empty object and not null, so a lookup with detailInt() needs no check
        // beforehand.
        EXPECT_EQ(failure.details, Json::object());
    }
}

TEST_F(AccountFormsTest, LoginSendsOneRequestTrimmedAndWaitsForTheSession) {
    LoginCubit cubit(admission, session);
    // With the door closed the first submit stays in flight, which is the condition for the second
    // one to be dropped.
    admission.door.close();
    auto first = cubit.submit(QStringLiteral("  ada@example.test "), QStringLiteral(" pass word "), 4);
    auto second = cubit.submit(QStringLiteral("ada@example.test"), QStringLiteral("x"));
    // There has been no drain() yet: submit() runs at once up to its first wait, so the call is
    // already noted here.
    ASSERT_EQ(admission.calls.size(), 1u);
    EXPECT_EQ(admission.calls[0].first, QStringLiteral("ada@example.test"));
    // The email is trimmed but the password is not, since spaces can be part of it.
    EXPECT_EQ(admission.calls[0].second, QStringLiteral(" pass word "));
    EXPECT_EQ(admission.calls[0].revoke, 4);
    EXPECT_TRUE(cubit.state().inflight);
    admission.door.open();
    drain();
    ASSERT_EQ(session.admits.size(), 1u);
    EXPECT_EQ(session.admits[0].userId, QStringLiteral("u1"));
    EXPECT_EQ(session.admits[0].deviceId, 7u);
    // The admission is in the state before the session has answered, so a screen can act on it
    // while the form is still in flight.
    EXPECT_EQ(cubit.state().admit, admitted());
    EXPECT_TRUE(cubit.state().inflight);

    // The session started: the form stays in flight until the shell replaces it.
    session.admits[0].done->complete(true);
    runTask(std::move(first));
    EXPECT_TRUE(cubit.state().inflight);
    EXPECT_FALSE(cubit.state().failure);
}

TEST_F(AccountFormsTest, LoginOvertakenStartLeavesTheFormUsableWithoutFailure) {
    LoginCubit cubit(admission, session);
    auto submitting = cubit.submit(QStringLiteral("ada@example.test"), QStringLiteral("pw"));
    drain();
    ASSERT_EQ(session.admits.size(), 1u);
    // False means that something else overtook the start. That is no error of the form, so it
    // becomes usable again, shows no failure and keeps the admission.
    session.admits[0].done->complete(false);
    runTask(std::move(submitting));
    EXPECT_FALSE(cubit.state().inflight);
    EXPECT_FALSE(cubit.state().failure);
    EXPECT_EQ(cubit.state().admit, admitted());
}

TEST_F(AccountFormsTest, LoginRefusalAndClosedFormAfterAdmission) {
    {
        LoginCubit cubit(admission, session);
        admission.failure = refusal("DEVICE_LIMIT_REACHED", Json{{"limit", 3}});
        runTask(cubit.submit(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        EXPECT_FALSE(cubit.state().inflight);
        ASSERT_TRUE(cubit.state().failure);
        EXPECT_TRUE(cubit.state().failure->hasCode("DEVICE_LIMIT_REACHED"));
        EXPECT_EQ(cubit.state().failure->detailInt("limit"), 3);
        // A refused login must not reach the session, so no event was added.
        EXPECT_TRUE(session.admits.empty());
    }
    // The fake would go on refusing, and the second half needs an admission that works.
    admission.failure = nullptr;
    auto cubit = std::make_unique<LoginCubit>(admission, session);
    auto submitting = cubit->submit(QStringLiteral("a@b.c"), QStringLiteral("pw"));
    drain();
    // Closed while submit() waits for the session. The false that follows would normally end the
    // flight, as in the test above, but a closed form must keep its state. The submit still has to
    // run to its end.
    cubit->close();
    const account::LoginState closedIn = cubit->state();
    session.admits.back().done->complete(false);
    runTask(std::move(submitting));
    EXPECT_EQ(cubit->state(), closedIn);
}

TEST_F(AccountFormsTest, RegisterSendsTrimmedLowerCaseNameAndTheTypedPassword) {
    answers[QStringLiteral("/v1/auth/register")] = [](const HttpRequest&) {
        return jsonAnswer(200, Json{{"expires_in_seconds", 900}, {"resend_after_seconds", 60}});
    };
    account::RegisterCubit cubit(authApi);
    runTask(cubit.submit(QStringLiteral(" ada@example.test "), QStringLiteral(" secret "), QStringLiteral("Ada_X ")));
    EXPECT_EQ(lastBody()["email"], "ada@example.test");
    EXPECT_EQ(lastBody()["username"], "ada_x");
    EXPECT_EQ(lastBody()["password"], " secret ");
    // The typed password travels on in the success value because VerifyCubit::resend() repeats the
    // registration with the same name and password.
    const account::RegisterSuccess expected{QStringLiteral("ada@example.test"), QStringLiteral("ada_x"),
                                            QStringLiteral(" secret "), 900, 60};
    EXPECT_EQ(cubit.state().success, expected);
    EXPECT_FALSE(cubit.state().inflight);

    refuse("/v1/auth/register", "USERNAME_TAKEN");
    runTask(cubit.submit(QStringLiteral("ada@example.test"), QStringLiteral("secret"), QStringLiteral("ada")));
    // The success of the first submit must be gone after the refusal, or the screen would show
    // both.
    EXPECT_FALSE(cubit.state().success);
    EXPECT_TRUE(cubit.state().failure->hasCode("USERNAME_TAKEN"));
}

TEST_F(AccountFormsTest, VerifyDestroyedCodesEndTheVerification) {
    const account::RegisterSuccess signup{QStringLiteral("ada@example.test"), QStringLiteral("ada"),
                                          QStringLiteral("pw"), 900, 60};
    // A destroyed code can't be tried again. After such a refusal neither submit() nor resend()
    // may send anything, while a mistyped code leaves both open.
    struct Case {
        const char* code;
        bool destroyed;
    };
    for (const Case c :
         {Case{"INVALID_CODE", false}, Case{"VERIFY_CODE_DESTROYED", true}, Case{"SIGNUP_NOT_FOUND", true}}) {
        SCOPED_TRACE(c.code);
        account::VerifyCubit cubit(admission, authApi, signup);
        EXPECT_EQ(cubit.state().expiresInSeconds, 900);
        // Admission and api are shared by the rows, so what the previous row sent has to go before
        // counting.
        admission.calls.clear();
        api.sent->clear();
        admission.failure = refusal(c.code);
        runTask(cubit.submit(QStringLiteral("123456")));
        EXPECT_EQ(cubit.state().destroyed, c.destroyed);
        EXPECT_FALSE(cubit.state().inflight);
        runTask(cubit.submit(QStringLiteral("654321")));
        runTask(cubit.resend());
        // Two submits and one resend are asked for. After INVALID_CODE that makes 2 calls and 1
        // request; after a destroyed code the first submit is the single call.
        EXPECT_EQ(admission.calls.size(), c.destroyed ? 1u : 2u);
        EXPECT_EQ(api.sent->size(), c.destroyed ? 0u : 1u);
    }
    admission.failure = nullptr;
    account::VerifyCubit cubit(admission, authApi, signup);
    runTask(cubit.submit(QStringLiteral("123456")));
    EXPECT_EQ(admission.calls.back().second, QStringLiteral("ada@example.test"));
    EXPECT_EQ(cubit.state().admit, admitted());
    EXPECT_TRUE(session.admits.empty()) << "the screen hands the session over";
}

TEST_F(AccountFormsTest, VerifyResendRaisesTheGenerationAndRunsBesideACheck) {
    answers[QStringLiteral("/v1/auth/register")] = [](const HttpRequest&) {
        return jsonAnswer(200, Json{{"expires_in_seconds", 900}, {"resend_after_seconds", 60}});
    };
    account::VerifyCubit cubit(
        admission, authApi, {QStringLiteral("ada@example.test"), QStringLiteral("ada"), QStringLiteral("pw"), 900, 60});
    // Holds the check but not the resend, which goes through authApi. This way the two really
    // overlap.
    admission.door.close();
    auto checking = cubit.submit(QStringLiteral("123456"));
    runTask(cubit.resend());
    EXPECT_EQ(lastBody()["username"], "ada");
    EXPECT_EQ(lastBody()["password"], "pw");
    // The number goes up with each successful resend, so a screen can tell a second resend from
    // the first even though both carry the same 900 and 60 seconds.
    EXPECT_EQ(cubit.state().resendGeneration, 1);
    // The resend has finished, but the check has not: a resend must not clear the flag that
    // belongs to the check.
    EXPECT_TRUE(cubit.state().inflight);
    runTask(cubit.resend());
    EXPECT_EQ(cubit.state().resendGeneration, 2);
    EXPECT_EQ(cubit.state().expiresInSeconds, 900);
    admission.door.open();
    runTask(std::move(checking));
    EXPECT_FALSE(cubit.state().inflight);
    EXPECT_EQ(cubit.state().resendGeneration, 2);
}

TEST_F(AccountFormsTest, ForgotResetAndChangePasswordReportEachRequest) {
    answers[QStringLiteral("/v1/auth/password/forgot")] = [](const HttpRequest&) {
        return jsonAnswer(200, Json{{"expires_in_seconds", 900}, {"resend_after_seconds", 30}});
    };
    account::ForgotCubit forgot(authApi);
    runTask(forgot.submit(QStringLiteral(" ada@example.test ")));
    EXPECT_EQ(lastBody()["email"], "ada@example.test");
    EXPECT_EQ(forgot.state().success, (account::ForgotSuccess{QStringLiteral("ada@example.test"), 900, 30}));

    // The email is fixed when the form is built, so submit() takes just the code and the new
    // password.
    account::ResetCubit reset(authApi, QStringLiteral("ada@example.test"));
    refuse("/v1/auth/password/reset", "INVALID_CODE");
    runTask(reset.submit(QStringLiteral("111111"), QStringLiteral(" new pw ")));
    EXPECT_FALSE(reset.state().destroyed);
    EXPECT_EQ(lastBody(), (Json{{"email", "ada@example.test"}, {"code", "111111"}, {"password", " new pw "}}));
    refuse("/v1/auth/password/reset", "RESET_CODE_DESTROYED");
    runTask(reset.submit(QStringLiteral("222222"), QStringLiteral("new pw")));
    EXPECT_TRUE(reset.state().destroyed);
    // Counted after the destroyed code, so the third submit is shown to send nothing.
    const std::size_t sent = api.sent->size();
    runTask(reset.submit(QStringLiteral("333333"), QStringLiteral("new pw")));
    EXPECT_EQ(api.sent->size(), sent);

    account::ChangePasswordCubit change(authApi);
    runTask(change.submit(QStringLiteral("old"), QStringLiteral("new")));
    EXPECT_EQ(lastBody(), (Json{{"current_password", "old"}, {"new_password", "new"}}));
    EXPECT_TRUE(change.state().done);
    refuse("/v1/auth/password/change", "INVALID_PASSWORD");
    runTask(change.submit(QStringLiteral("old"), QStringLiteral("new")));
    // The done of the first change must not outlive the refusal of the second.
    EXPECT_FALSE(change.state().done);
    EXPECT_TRUE(change.state().failure->hasCode("INVALID_PASSWORD"));
}

}  // namespace
}  // namespace kavru::test
