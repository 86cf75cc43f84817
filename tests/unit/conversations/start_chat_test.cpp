#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "core/network/api_exception.h"
#include "features/conversations/start_chat.h"
#include "l10n/app_localizations.h"
#include "tests/fakes/conversations/conversation_fakes.h"
#include "tests/support/loop_test.h"

#include <deque>

namespace kavru::conversations::test {
namespace {

class FakeUserLookup final : public conversation::UserLookup {
public:
    std::exception_ptr failure;
    std::optional<kavru::UserProfile> answer;
    QStringList asked;
    QStringList pictures;
    bool hold = false;
    std::deque<Completer<void>> held;

    QCoro::Task<kavru::UserProfile> findByUsername(QString name) override {
        asked << name;
        if (hold) {
            Completer<void> gate;
            held.push_back(gate);
            auto waiting = gate.future();
            co_await std::move(waiting);
        }
        if (failure) std::rethrow_exception(failure);
        kavru::UserProfile copy = *answer;
        co_return copy;
    }
    QCoro::Task<void> recordUserStamp(QString userId, std::optional<QString>) override {
        pictures << userId;
        co_return;
    }
};

kavru::UserProfile user(QString id, bool bot = false) {
    kavru::UserProfile p;
    p.userId = std::move(id);
    p.isBot = bot;
    return p;
}

class StartChatTest : public kavru::test::LoopTest {
protected:
    FakeUserLookup users;
    StartChatCubit cubit{users};
};

TEST_F(StartChatTest, AnswersOfTheLookupBecomeTheFormsWords) {
    struct Case {
        const char* what;
        QString typed;
        std::exception_ptr failure;
        std::optional<kavru::UserProfile> answer;
        StartChatError error;
        std::optional<QString> resolved;
    };
    const Case cases[] = {
        {"blank", "   ", nullptr, std::nullopt, StartChatError::enterUsername, std::nullopt},
        {"found", " Bob ", nullptr, user("u-bob"), StartChatError::none, QString("u-bob")},
        {"a bot", "helper", nullptr, user("u-bot", true), StartChatError::bot, std::nullopt},
        {"404", "nobody", std::make_exception_ptr(ApiException("not found", 404)), std::nullopt,
         StartChatError::noSuchUser, std::nullopt},
        {"500", "bob", std::make_exception_ptr(ApiException("boom", 500)), std::nullopt, StartChatError::lookupFailed,
         std::nullopt},
        {"no answer", "bob", std::make_exception_ptr(ApiException("offline")), std::nullopt,
         StartChatError::lookupFailed, std::nullopt},
        {"not an api failure", "bob", std::make_exception_ptr(std::runtime_error("x")), std::nullopt,
         StartChatError::lookupFailed, std::nullopt},
    };
    for (const Case& c : cases) {
        StartChatCubit form(users);
        users.failure = c.failure;
        users.answer = c.answer;
        runTask(form.submit(c.typed));
        EXPECT_EQ(form.state().error, c.error) << c.what;
        EXPECT_EQ(form.state().resolvedUserId, c.resolved) << c.what;
        EXPECT_FALSE(form.state().busy) << c.what;
    }
    EXPECT_EQ(users.pictures, QStringList{"u-bob"}) << "only a person's picture is recorded";
}

TEST_F(StartChatTest, AUuidPassesLowerCasedWithoutARequest) {
    runTask(cubit.submit("  0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D  "));
    EXPECT_EQ(cubit.state().resolvedUserId, QString("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"));
    EXPECT_TRUE(users.asked.isEmpty());
    EXPECT_FALSE(isValidParticipantUuid("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5"));
    EXPECT_FALSE(isValidParticipantUuid("0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d"));
}

TEST_F(StartChatTest, ASecondSubmissionWhileALookupRunsDoesNothing) {
    users.hold = true;
    users.answer = user("u-1");
    auto first = cubit.submit("ann");
    drain();
    EXPECT_TRUE(cubit.state().busy);
    runTask(cubit.submit("bob"));
    EXPECT_EQ(users.asked, QStringList{"ann"});
    users.held.front().complete();
    runTask(std::move(first));
    EXPECT_EQ(cubit.state().resolvedUserId, QString("u-1"));
}

TEST_F(StartChatTest, AFormClosedDuringTheLookupIsLeftAlone) {
    struct Case {
        const char* what;
        std::exception_ptr failure;
    };
    const Case cases[] = {
        {"found", nullptr},
        {"refused", std::make_exception_ptr(ApiException("not found", 404))},
        {"no answer", std::make_exception_ptr(std::runtime_error("offline"))},
    };
    for (const Case& c : cases) {
        FakeUserLookup lookup;
        lookup.hold = true;
        lookup.answer = user("u-1");
        lookup.failure = c.failure;
        auto form = std::make_unique<StartChatCubit>(lookup);
        auto submitting = form->submit("ann");
        drain();
        form.reset();
        lookup.held.front().complete();
        EXPECT_THROW(runTask(std::move(submitting)), OwnerGone) << c.what;
        EXPECT_TRUE(lookup.pictures.isEmpty()) << c.what;
    }
}

TEST(StartChatTexts, ErrorsInBothLanguages) {
    const auto& en = lookupAppLocalizations(u"en");
    const auto& tr = lookupAppLocalizations(u"tr");
    EXPECT_EQ(startChatErrorText(StartChatError::noSuchUser, en), "No user with that username.");
    EXPECT_EQ(startChatErrorText(StartChatError::lookupFailed, tr), "Arama başarısız oldu.");
    EXPECT_EQ(startChatErrorText(StartChatError::none, en), "");
    EXPECT_EQ(newChatFailureText(std::make_exception_ptr(std::runtime_error("x")), en), "Couldn't start the chat.");
}

TEST(OpenCreatedConversation, PopsOnlyItsOwnFlowsPages) {
    struct Case {
        const char* what;
        QStringList before;
        QStringList after;
    };
    const Case cases[] = {
        {"compact flow from the list", {"/home", "/chat/start", "/chat/new/u1"}, {"/home", "/chat/c9"}},
        {"from a profile: the profile stays",
         {"/home", "/users/u1", "/chat/new/u1"},
         {"/home", "/users/u1", "/chat/c9"}},
        {"wide: dialogs pushed nothing", {"/home"}, {"/home", "/chat/c9"}},
        {"opened alone: home first", {"/chat/new/u1"}, {"/home", "/chat/c9"}},
    };
    for (const Case& c : cases) {
        FakeNavigation nav;
        nav.stack = c.before;
        openCreatedConversation(nav, "c9");
        EXPECT_EQ(nav.stack, c.after) << c.what;
    }
    FakeNavigation group;
    group.stack = {"/home", "/group/create"};
    openCreatedConversation(group, "g1", {"/group/create"});
    EXPECT_EQ(group.stack, (QStringList{"/home", "/chat/g1"}));
}

}  // namespace
}  // namespace kavru::conversations::test
