// A bot's commands in a text channel, through the real screens: Alice's
// server has the bot Dice, driven by a runner here that holds its secret key;
// Bob opens "#general", types "/", picks "/roll", fills its form and sends.
// His line waits, Dice thinks, and its answer takes the line's place; a
// private answer shows only on Bob's device, with its "Only you can see this".
#include "tests/e2e/app/journey_steps.h"

namespace kavru::devtest {
namespace {

// Alice acts only through requests to the service, the bot through a socket held by the test, and
// Bob through the screens of a real program. The test can therefore hold the bot's replies back
// and look at each state of Bob's line in between.
class ChannelCommandsJourney : public JourneyTest {
protected:
    // Sends one request in the name of an account, with its access token. Nothing is checked here,
    // so callers look at the status themselves.
    HttpResult as(const Account& who, const std::string& method, const std::string& path,
                  const std::optional<Json>& body = std::nullopt) {
        return Http(service.base()).send(method, path, body, who.access);
    }
};

TEST_F(ChannelCommandsJourney, BobUsesDicesRollAndSeesItsPublicAndPrivateAnswers) {
    Http http(service.base());
    // Qualified because the fixture has a signUp of its own, which works through the screens and
    // would hide this one.
    const Account alice = devtest::signUp(http, uniqueName("alice"));
    const HttpResult made = as(alice, "POST", "/v1/servers", Json{{"name", "Dice Lab"}});
    ASSERT_EQ(made.status, 200) << made.raw.toStdString();
    const std::string serverId = made.body["id"];
    std::string channelId;
    const HttpResult listed = as(alice, "GET", "/v1/servers/" + serverId + "/channels");
    // The new server already comes with channels. If several are text channels the last one listed
    // is used, and the assertion below stops the test when there is none.
    for (const Json& ch : listed.body["channels"])
        if (ch["kind"] == "text") channelId = ch["id"];
    ASSERT_FALSE(channelId.empty()) << listed.raw.toStdString();
    // One command has a required blank and the other has none, which covers both ways of sending
    // the form.
    const Json commands = Json::parse(R"([
        {"name": "roll", "description": "Rolls a die",
         "blanks": [{"name": "sides", "kind": "whole_number", "required": true, "description": "Sides"}]},
        {"name": "secret", "description": "Tells you alone"}])");
    const HttpResult bot = http.post("/_test/bots", Json{{"maker_id", alice.userId},
                                                         {"username", uniqueName("dice")},
                                                         {"display_name", "Dice"},
                                                         {"commands", commands}});
    ASSERT_EQ(bot.status, 200) << bot.raw.toStdString();
    const std::string botId = bot.body["bot_id"];
    WsClient runner;
    // The bot is connected before Bob sends anything, so a receiver is there for his command.
    ASSERT_TRUE(runner.openBot(service.port(), bot.body["key_text"]));
    ASSERT_EQ(as(alice, "POST", "/v1/servers/" + serverId + "/bots",
                 Json{{"bot_id", botId}, {"permissions", Json::array({"send_messages"})}})
                  .status,
              204);

    Device bob(folder("bob"), service.base());
    const QString bobEmail = QStringLiteral("bob.dice@example.com");
    signUp(bob, bobEmail, QStringLiteral("bobdice"), 1280, 800);
    // Bob joins with the server's invite from another device of his.
    Account bobElsewhere;
    bobElsewhere.email = bobEmail.toStdString();
    bobElsewhere.password = "correct horse";
    // Signing in to the same account over HTTP gives a token to act for Bob; the password must be
    // the one typed at his sign-up.
    bobElsewhere = signIn(http, bobElsewhere);
    const std::string code = as(alice, "GET", "/v1/servers/" + serverId + "/invites").body["code"];
    ASSERT_EQ(as(bobElsewhere, "POST", "/v1/invites/" + code + "/redeem").status, 200);

    // The identifiers of the rows and commands on screen contain the service's ids, so these are
    // needed as QString.
    const QString server = QString::fromStdString(serverId);
    const QString channel = QString::fromStdString(channelId);
    const QString dice = QString::fromStdString(botId);
    JOURNEY_STEP(bob, "go /servers");
    // Bob joined through a request and not in his program, so the server's row may take a while to
    // appear.
    JOURNEY_STEP(bob, "wait server-row-" + server + " 20000");
    JOURNEY_STEP(bob, "click server-row-" + server);
    JOURNEY_STEP(bob, "wait channel-item-" + channel + " 20000");
    JOURNEY_STEP(bob, "click channel-item-" + channel);
    JOURNEY_STEP(bob, "wait composer-field 20000");
    // The text field can be visible before the channel is ready, so the phase is awaited too.
    ASSERT_EQ(pollUntil(bob, "prop channel-view facade.phase", "ready"), "ready") << qPrintable(bob.errors());

    // "/" opens the menu once the channel's commands are read; a click picks.
    JOURNEY_STEP(bob, "type composer-field /");
    // The identifier joins the bot's id and the command's name.
    JOURNEY_STEP(bob, "wait slash-command-" + dice + "-roll 20000");
    JOURNEY_STEP(bob, "click slash-command-" + dice + "-roll");
    JOURNEY_STEP(bob, "wait command-form 10000");
    JOURNEY_STEP(bob, "type command-blank-sides 20");
    JOURNEY_STEP(bob, "key command-blank-sides Return");
    // The runner has not replied yet, so the line keeps this text until the test sends the next
    // state.
    EXPECT_EQ(pollUntil(bob, "all asker-line-text text", "Waiting for Dice… /roll"), "Waiting for Dice… /roll");

    auto use = runner.waitFor("command", 10000);
    ASSERT_TRUE(use);
    EXPECT_EQ(use->payload["command"], "roll");
    // The typed text "20" must arrive as the number 20, as the blank is a whole number.
    EXPECT_EQ(use->payload["blanks"], (Json{{"sides", 20}}));
    // The command_id from the request goes back with each reply and ties it to Bob's line.
    runner.send("command_state", Json{{"command_id", use->payload["command_id"]}, {"state", "thinking"}});
    EXPECT_EQ(pollUntil(bob, "all asker-line-text text", "Dice is thinking…"), "Dice is thinking…");
    runner.send("command_answer", Json{{"command_id", use->payload["command_id"]}, {"text", "Rolled 17."}});
    // The reply joins the texts of all matching items, so it is empty once no waiting line is
    // left.
    EXPECT_EQ(pollUntil(bob, "all asker-line-text text", ""), "");
    EXPECT_TRUE(pollFor([&] { return bob.command("all channel-text text").contains("Rolled 17."); }))
        << qPrintable(bob.command("all channel-text text"));
    EXPECT_TRUE(pollFor([&] { return bob.command("all channel-used-line text").contains("used /roll"); }))
        << qPrintable(bob.command("all channel-used-line text"));

    // A command without blanks: the menu's click sends its empty form.
    JOURNEY_STEP(bob, "type composer-field /sec");
    JOURNEY_STEP(bob, "wait slash-command-" + dice + "-secret 20000");
    JOURNEY_STEP(bob, "click slash-command-" + dice + "-secret");
    JOURNEY_STEP(bob, "wait command-form 10000");
    // With no blank to type in, Return goes to the form itself.
    JOURNEY_STEP(bob, "key command-form Return");
    // The second use brings its own command_id, so the variable is replaced before the answer is
    // sent.
    use = runner.waitFor("command", 10000);
    ASSERT_TRUE(use);
    EXPECT_EQ(use->payload["command"], "secret");
    runner.send("command_answer",
                Json{{"command_id", use->payload["command_id"]}, {"text", "Only for Bob."}, {"private", true}});
    JOURNEY_STEP(bob, "wait channel-private-answer 20000");
    EXPECT_EQ(pollUntil(bob, "all only-you-text text", "Only you can see this"), "Only you can see this");
    EXPECT_TRUE(bob.command("all channel-text text").contains("Only for Bob."));
    EXPECT_EQ(pollUntil(bob, "all asker-line-text text", ""), "");
    // Alice's channel holds the public answer only.
    const Json stored = http.get("/_test/channels/" + channelId + "/messages").body;
    // Joins the stored texts with a bar between them, passing over messages that have no text or a
    // text that is not a string.
    std::string texts;
    for (const Json& m : stored["messages"])
        if (m.contains("text") && m["text"].is_string()) texts += m["text"].get<std::string>() + "|";
    // Finding the public answer shows that the messages were really read, which gives the absence
    // checked next its meaning.
    EXPECT_NE(texts.find("Rolled 17."), std::string::npos) << texts;
    EXPECT_EQ(texts.find("Only for Bob."), std::string::npos) << texts;
    bob.command("close");
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

}  // namespace
}  // namespace kavru::devtest
