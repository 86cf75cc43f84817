// Reports and feedback: what may be reported, the limits, and what is kept.
#include "harness.h"

#include <gtest/gtest.h>

using namespace kavru::devtest;

namespace {

// Drives the running service over HTTP and checks which reports and feedback it accepts, what it
// keeps of them, and when a limit or wrong passwords stop a caller. Each test gets its own service
// process and three new accounts, with one conversation between alice and bob that carol is not
// in. Requests go through the public routes, and the kept records are then read back through the
// /_test routes, so a refusal is judged both by its answer and by what was stored. Limits count
// across the requests of one test, so the number and order of posts matter.
class Reports : public ::testing::Test {
protected:
    void SetUp() override {
        alice = signUp(http, uniqueName("rae"));
        bob = signUp(http, uniqueName("sam"));
        carol = signUp(http, uniqueName("tia"));
        conv = http.post("/v1/conversations", Json{{"participant_id", bob.userId}}, alice.access).body["id"];
    }
    // Fills message_id with a random id that belongs to no message, so the outcome rests on the
    // conversation and the sender. With alice reporting, conv and bob give 204, conv and alice
    // give REPORT_SELF, and a random conversation gives 404.
    Json messageReport(const std::string& conversation, const std::string& sender) {
        return Json{{"kind", "message"},
                    {"message",
                     {{"place", "direct"},
                      {"conversation_id", conversation},
                      {"message_id", newUuid()},
                      {"sender_id", sender}}},
                    {"reason", "spam"}};
    }

    // Must stay above http: members are initialized in the order they are declared, and http takes
    // its address from service.base().
    ServiceProcess service;
    Http http{service.base()};
    Account alice, bob, carol;
    std::string conv;
};

TEST_F(Reports, OnlyVisibleSubjectsOfOthersWithinTheLimits) {
    // Five entries are the most a report may carry. The sixth, added to the copy below, tips it
    // over.
    Json evidence = Json::array();
    for (int i = 0; i < 5; ++i)
        evidence.push_back(Json{{"sender_id", bob.userId}, {"sent_at", "2026-01-01T00:00:00Z"}, {"text", "hi"}});
    Json tooMuch = evidence;
    tooMuch.push_back(evidence[0]);
    // Takes the body by value, so setting a key changes only this case's copy.
    auto with = [](Json body, const char* key, Json value) {
        body[key] = std::move(value);
        return body;
    };
    struct Case {
        const char* what;
        Json body;
        int status;
        const char* code;
    };
    // The two accepted cases come first and in this order, because kept[0] and kept[1] are read by
    // position further down. An accepted case has an empty code.
    const std::vector<Case> cases = {
        {"a person", Json{{"kind", "user"}, {"user_id", bob.userId}, {"reason", "harassment"}, {"words", "  rude  "}},
         204, ""},
        {"a message with evidence", with(messageReport(conv, bob.userId), "evidence", evidence), 204, ""},
        {"oneself", Json{{"kind", "user"}, {"user_id", alice.userId}, {"reason", "spam"}}, 400, "REPORT_SELF"},
        {"one's own message", messageReport(conv, alice.userId), 400, "REPORT_SELF"},
        {"a message of a conversation one is not in", messageReport(newUuid(), bob.userId), 404, "NOT_FOUND"},
        {"a server one cannot see", Json{{"kind", "server"}, {"server_id", newUuid()}, {"reason", "spam"}}, 404,
         "NOT_FOUND"},
        {"nobody", Json{{"kind", "user"}, {"user_id", newUuid()}, {"reason", "spam"}}, 404, "NOT_FOUND"},
        {"an unknown reason", Json{{"kind", "user"}, {"user_id", bob.userId}, {"reason", "boring"}}, 400,
         "VALIDATION_FAILED"},
        {"501 characters of words",
         Json{{"kind", "user"}, {"user_id", bob.userId}, {"reason", "other"}, {"words", std::string(501, 'w')}}, 400,
         "VALIDATION_FAILED"},
        {"six pieces of evidence", with(messageReport(conv, bob.userId), "evidence", tooMuch), 400,
         "VALIDATION_FAILED"},
        {"evidence without its sender",
         with(messageReport(conv, bob.userId), "evidence", Json::array({Json{{"sent_at", "2026-01-01T00:00:00Z"}}})),
         400, "VALIDATION_FAILED"},
        {"evidence with a file name that is not text",
         with(messageReport(conv, bob.userId), "evidence",
              Json::array({Json{{"sender_id", bob.userId},
                                {"sent_at", "2026-01-01T00:00:00Z"},
                                {"text", ""},
                                {"attachments", Json::array({7})}}})),
         400, "VALIDATION_FAILED"},
    };
    for (const Case& c : cases) {
        HttpResult r = http.post("/v1/reports", c.body, alice.access);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw.toStdString();
        EXPECT_EQ(r.code(), c.code) << c.what;
    }
    // Twelve cases were posted and two of them were accepted, so exactly two records may be there.
    const Json kept = http.get("/_test/reports").body["reports"];
    ASSERT_EQ(kept.size(), 2u) << "refused reports keep nothing";
    EXPECT_EQ(kept[0]["subject"], bob.userId);
    EXPECT_EQ(kept[0]["reporter"], alice.userId);
    EXPECT_EQ(kept[1]["body"]["evidence"].size(), 5u);

    // Clears the counts left by the table above, so that the loop below starts from zero.
    ASSERT_EQ(http.post("/_test/limits", Json{{"reset", true}}).status, 200);
    const Json report = Json{{"kind", "user"}, {"user_id", bob.userId}, {"reason", "spam"}};
    // The same report of the same person is accepted 20 times, so repeats are not refused as
    // duplicates. The 21st post meets the limit.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(http.post("/v1/reports", report, carol.access).status, 204) << i;
    HttpResult limited = http.post("/v1/reports", report, carol.access);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.code(), "REPORTS_LIMITED");
}

TEST_F(Reports, FeedbackIsCheckedKeptAndLimited) {
    // The line breaks and spaces around the words are there to be trimmed: the record must read
    // "dark mode".
    const Json ok =
        Json{{"type", "idea"}, {"words", "\n dark mode \n"}, {"app_version", "1.0.9"}, {"platform", "macos"}};
    struct Case {
        const char* what;
        Json body;
        int status;
    };
    // The length limit is tested on both sides, 2000 accepted and 2001 refused. Three spaces count
    // as no words at all.
    const std::vector<Case> cases = {
        {"an idea", ok, 204},
        {"2000 characters",
         Json{{"type", "bug"}, {"words", std::string(2000, 'x')}, {"app_version", "1.0.9"}, {"platform", "macos"}},
         204},
        {"2001 characters",
         Json{{"type", "bug"}, {"words", std::string(2001, 'x')}, {"app_version", "1.0.9"}, {"platform", "macos"}},
         400},
        {"blank words", Json{{"type", "bug"}, {"words", "   "}, {"app_version", "1.0.9"}, {"platform", "macos"}}, 400},
        {"an unknown type", Json{{"type", "praise"}, {"words", "hi"}, {"app_version", "1.0.9"}, {"platform", "macos"}},
         400},
    };
    for (const Case& c : cases) EXPECT_EQ(http.post("/v1/feedback", c.body, alice.access).status, c.status) << c.what;
    const Json kept = http.get("/_test/reports").body["feedback"];
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]["words"], "dark mode");
    EXPECT_EQ(kept[0]["platform"], "macos");
    // Two posts from the table were accepted, and these three make five, so the next is refused.
    // The three refused ones must not count, or this loop would already fail.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(http.post("/v1/feedback", ok, alice.access).status, 204);
    EXPECT_EQ(http.post("/v1/feedback", ok, alice.access).code(), "FEEDBACK_LIMITED") << "five a day";
}

TEST_F(Reports, DeletingAnAccountCountsWrongPasswordsAndTakesItsSeat) {
    // A limit of 2 means the second wrong password is itself answered with the block, not the one
    // after it.
    ASSERT_EQ(
        http.post("/_test/limits", Json{{"policies", {{"password_failures", {{"limit", 2}, {"window_seconds", 600}}}}}})
            .status,
        200);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(http.send("DELETE", "/v1/users/me", Json{{"password", "wrong one"}}, bob.access).code(),
                  i == 0 ? "PASSWORD_INCORRECT" : "PASSWORD_BLOCKED");
    EXPECT_EQ(http.send("DELETE", "/v1/users/me", Json{{"password", bob.password}}, bob.access).code(),
              "PASSWORD_BLOCKED")
        << "blocked even with the right password until the window ends";
    // Lifts the block; without this the deletion with the right password further down would still
    // be refused.
    ASSERT_EQ(http.post("/_test/limits", Json{{"reset", true}}).status, 200);

    // Sets up a voice channel directly, under a random server id, with alice and bob as its
    // members.
    const std::string channel = newUuid();
    ASSERT_EQ(
        http.post("/_test/voice/channels", Json{{"channel_id", channel},
                                                {"server_id", newUuid()},
                                                {"members", {{{"user_id", alice.userId}}, {{"user_id", bob.userId}}}}})
            .status,
        204);
    WsClient b;
    ASSERT_TRUE(b.open(service.port(), bob.access));
    b.send("voice_join", Json{{"channel_id", channel}});
    WsClient a;
    ASSERT_TRUE(a.open(service.port(), alice.access));
    // Bob must be seen in his seat first, otherwise an empty list later would prove nothing.
    ASSERT_TRUE(a.waitFor("voice_presence", 3000, [](const Json& p) { return p["occupants"].size() == 1; }));
    EXPECT_TRUE(http.get("/v1/users/me/deletion", bob.access).body["servers"].empty());
    // The test leaves bob's socket open, so it is the deletion and not a hang-up by the client
    // that has to free the seat.
    ASSERT_EQ(http.send("DELETE", "/v1/users/me", Json{{"password", bob.password}}, bob.access).status, 204);
    EXPECT_TRUE(a.waitFor("voice_presence", 3000, [](const Json& p) { return p["occupants"].empty(); }))
        << "the seat went with the account";
}

}  // namespace
