// The two channel adapters under the composer session: a text channel's
// sends scroll to the newest message, its edit, reply and delete rules come
// from the channel's ready state and the send permission; a secret channel's
// rules come from its stored rows and its state's user and moderation.
#include "shared/composer/composer_adapters.h"

#include "base/async/event_loop.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

// A text channel's row as the channel's thread holds it.
struct ChannelRow {
    // An empty id stands for a row that has none yet to refer to; idOf then gives nullopt.
    QString id;
    QString sender = "me";
    QString text = "hello";
    // A deleted row can stay in the thread with this flag set; canEdit, canDelete and
    // isPlainMessage all refuse it.
    bool deleted = false;
    // Lets takesWords accept an empty text, so that a caption can be removed.
    bool attachment = false;
    bool plain = true;  // an ordinary message known to the service
};

// One recorded send or edit, used by both fakes. The completer is held back so that the test
// decides when the answer comes and what it is.
struct ChannelSent {
    QString text;
    // For a send, the id of the row replied to, or nullopt; for an edit, the id of the edited row.
    std::optional<QString> replyTo;
    Completer<bool> done;
};

// The channel decides who may edit or delete: its own messages, and every
// message for a moderator. The adapter must ask it only while it is ready.
class FakeChannel final : public ChannelChatSurface<ChannelRow> {
public:
    void sendChannelMessage(const QString& text, const std::optional<ChannelRow>& replyTo,
                            Completer<bool> done) override {
        // Logged as well as recorded, so that its order against toNewest can be compared.
        log.push_back("send");
        sends.push_back({text, replyTo ? std::optional<QString>(replyTo->id) : std::nullopt, std::move(done)});
    }
    void editChannelMessage(const ChannelRow& row, const QString& text, Completer<bool> done) override {
        // Not written to log, so an entry found there after an edit would mean a send or a scroll.
        edits.push_back({text, row.id, std::move(done)});
    }
    void toNewest() override { log.push_back("toNewest"); }
    bool maySend() const override { return mayWrite; }
    bool ready() const override { return isReady; }
    // Looks at neither isReady nor mayWrite; the adapter has to combine those with this answer.
    // Being a moderator does not help here, unlike in canDelete.
    bool canEdit(const ChannelRow& row) const override { return row.sender == "me" && !row.deleted; }
    bool canDelete(const ChannelRow& row) const override { return (row.sender == "me" || moderator) && !row.deleted; }
    bool takesWords(const ChannelRow& row, const QString& text) const override {
        // Blanks alone pass only with an attachment: "  " is refused for a text row, while "" is
        // accepted for a photo.
        return !text.trimmed().isEmpty() || row.attachment;
    }
    bool isPlainMessage(const ChannelRow& row) const override { return row.plain && !row.deleted; }
    bool isDeleted(const ChannelRow& row) const override { return row.deleted; }
    std::optional<QString> idOf(const ChannelRow& row) const override {
        if (row.id.isEmpty()) return std::nullopt;
        return row.id;
    }
    QString textOf(const ChannelRow& row) const override { return row.text; }
    // Knows one user and one role, enough to name <@u1> and <@&r1>. It does not look at isReady,
    // so when a channel that is not ready shows unknown names, that is the adapter's doing.
    MentionDirectory directory() const override {
        MentionDirectory d;
        d.names = {{"u1", "Ann"}};
        d.roles = {MentionRole{"r1", "mods", 0xff0000, 1, true, false}};
        return d;
    }

    // The defaults describe a ready channel and a user who may send but does not moderate. Tests
    // also change these flags while a session is alive, to see that the rules are asked afresh.
    bool mayWrite = true;
    bool isReady = true;
    bool moderator = false;
    std::vector<QString> log;
    std::vector<ChannelSent> sends;
    std::vector<ChannelSent> edits;
};

class ChannelComposerTest : public ::testing::Test {
protected:
    using Session = ComposerSession<ChannelRow>;
    // Sets text without mention runs; a test that needs picked names calls restore with their runs
    // instead.
    static void type(Session& s, const QString& text) {
        s.controller().setValue(text, static_cast<int>(text.size()), static_cast<int>(text.size()));
    }

    // Must stay above adapter: members are initialized in the order of declaration, and the
    // adapter is built from the channel.
    FakeChannel channel;
    ChannelChatComposer<ChannelRow> adapter{channel, lookupAppLocalizations(QStringLiteral("en"))};
};

// The composer is emptied as soon as the message is handed over, before the channel answers. A
// refusal therefore has to bring back the text, the picks and the reply target.
TEST_F(ChannelComposerTest, ASendGoesToTheChannelAndThenScrollsToTheNewest) {
    Session s(adapter, nullptr, "ch1");
    const ChannelRow theirs{"m2", "bob"};
    s.startReply(theirs);
    // Each run gives the start and length of a name and the token it stands for. In this text @Ann
    // starts at 3 and takes 4 characters, @mods starts at 12 and takes 5, and the sent text has
    // the tokens in those places.
    s.controller().restore("hi @Ann and @mods", {{3, 4, "<@u1>", MentionRunKind::user, {}},
                                                 {12, 5, "<@&r1>", MentionRunKind::role, 0xff0000}});
    s.send();
    ASSERT_EQ(channel.sends.size(), 1u);
    EXPECT_EQ(channel.sends[0].text, "hi <@u1> and <@&r1>");
    EXPECT_EQ(channel.sends[0].replyTo, "m2");
    EXPECT_EQ(channel.log, (std::vector<QString>{"send", "toNewest"}));
    EXPECT_EQ(s.controller().text(), "");

    // A refusal brings the names back as picks and the reply target with them.
    channel.sends[0].done.complete(false);
    // Runs the pending events, so that the session has dealt with the refusal before the checks.
    drainEvents();
    EXPECT_EQ(s.controller().text(), "hi @Ann and @mods");
    // The text would look the same with the names as plain words; the body shows that they are
    // tied to their tokens again.
    EXPECT_EQ(s.controller().body(), "hi <@u1> and <@&r1>");
    ASSERT_TRUE(s.replyTarget());
    EXPECT_EQ(s.replyTarget()->id, "m2");

    // Blank text sends nothing and does not scroll.
    s.controller().clear();
    type(s, "   ");
    s.send();
    EXPECT_EQ(channel.sends.size(), 1u);
    EXPECT_EQ(channel.log.size(), 2u);
}

// Edit needs a ready channel, the send permission and canEdit. Delete needs a ready channel and
// canDelete but no send permission, so one's own message can still be removed without it. Reply
// needs the permission and a plain message, but not the ready state.
TEST_F(ChannelComposerTest, EditReplyAndDeleteFollowTheReadyStateAndTheSendPermission) {
    const ChannelRow mine{"m1", "me"};
    const ChannelRow theirs{"m2", "bob"};
    ChannelRow gone{"m3", "me"};
    gone.deleted = true;
    ChannelRow botAnswer{"m4", "bot"};
    // Not plain, so it can't be replied to. Its sender rules out an edit, and only the moderator
    // flag in its case allows the delete.
    botAnswer.plain = false;

    struct Case {
        const char* what;
        bool maySend, ready, moderator;
        const ChannelRow* row;
        bool edit, reply, del;
    };
    const Case cases[] = {
        {"own message", true, true, false, &mine, true, true, true},
        {"another's message", true, true, false, &theirs, false, true, false},
        {"another's message, as moderator", true, true, true, &theirs, false, true, true},
        {"without send permission", false, true, false, &mine, false, false, true},
        {"moderator without send permission", false, true, true, &theirs, false, false, true},
        {"channel not ready", true, false, true, &mine, false, true, false},
        {"deleted message", true, true, true, &gone, false, false, false},
        {"a bot's private answer", true, true, true, &botAnswer, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All three flags are set in each round, because the cases share the fixture's one
        // channel.
        channel.mayWrite = c.maySend;
        channel.isReady = c.ready;
        channel.moderator = c.moderator;
        Session s(adapter, nullptr, "ch1");
        EXPECT_EQ(s.offersEdit(*c.row), c.edit);
        EXPECT_EQ(s.offersReply(*c.row), c.reply);
        EXPECT_EQ(s.offersDelete(*c.row), c.del);
        // editLast searches the thread last reported, so the thread is set to this one row. It
        // must start an edit exactly when the row offers one.
        s.threadChanged({*c.row});
        EXPECT_EQ(s.editLast(), c.edit);
    }
}

// Starting an edit lays the draft aside and shows the row's text with names for tokens; sending
// the edit brings the draft back.
TEST_F(ChannelComposerTest, EditsTakeWordsOrAnAttachmentAndARefusedEditReopensWithItsNames) {
    Session s(adapter, nullptr, "ch1");
    ChannelRow mine{"m1", "me", "ping <@u1>"};
    ChannelRow photo{"m2", "me", "caption"};
    photo.attachment = true;
    s.threadChanged({mine, photo});
    type(s, "draft");

    s.startEdit(mine);
    EXPECT_EQ(s.controller().text(), "ping @Ann");
    EXPECT_EQ(s.controller().body(), "ping <@u1>");
    type(s, "  ");
    s.send();  // a text-only message edited to nothing stays open
    EXPECT_TRUE(channel.edits.empty());
    EXPECT_TRUE(s.editing());
    // The typed blanks replaced the picked name, so it is set again with its run: @Ann starts at 5
    // and takes 4 characters.
    s.controller().restore("pong @Ann", {{5, 4, "<@u1>", MentionRunKind::user, {}}});
    s.send();
    ASSERT_EQ(channel.edits.size(), 1u);
    EXPECT_EQ(channel.edits[0].text, "pong <@u1>");
    EXPECT_EQ(channel.edits[0].replyTo, "m1");
    EXPECT_TRUE(channel.log.empty());  // an edit does not scroll
    EXPECT_EQ(s.controller().text(), "draft");

    // The draft is already back in the composer, so the refused edit has to lay it aside once
    // more. The last check of the test shows that it survives.
    channel.edits[0].done.complete(false);
    drainEvents();
    ASSERT_TRUE(s.editing());
    EXPECT_EQ(s.controller().text(), "pong @Ann");
    EXPECT_EQ(s.controller().body(), "pong <@u1>");
    // Closes the reopened edit, so that the edit of the photo starts from the draft.
    s.endEdit();

    // An attachment's caption may be emptied.
    s.startEdit(photo);
    EXPECT_TRUE(s.editSendsEmpty());
    type(s, "");
    s.send();
    ASSERT_EQ(channel.edits.size(), 2u);
    EXPECT_EQ(channel.edits[1].text, "");

    // Refused after the permission to send was taken away: dropped.
    channel.mayWrite = false;
    channel.edits[1].done.complete(false);
    drainEvents();
    EXPECT_FALSE(s.editing());
    EXPECT_EQ(s.controller().text(), "draft");
}

// A target that is merely absent from the thread is kept; its bar ends only when its row comes
// back marked as deleted.
TEST_F(ChannelComposerTest, DeletedTargetsEndTheirBarsAndAChannelNotReadyKnowsNoNames) {
    Session s(adapter, nullptr, "ch1");
    const ChannelRow mine{"m1", "me"};
    const ChannelRow theirs{"m2", "bob"};
    s.threadChanged({mine, theirs});
    s.startReply(theirs);
    s.threadChanged({mine});  // missing, not deleted
    EXPECT_TRUE(s.replyTarget());
    // A changed copy with the same id. The row given to startReply stays undeleted, so the session
    // can learn of the deletion only through threadChanged.
    ChannelRow theirsGone = theirs;
    theirsGone.deleted = true;
    s.threadChanged({mine, theirsGone});
    EXPECT_FALSE(s.replyTarget());

    s.startEdit(mine);
    ChannelRow mineGone = mine;
    mineGone.deleted = true;
    s.threadChanged({mineGone});
    EXPECT_FALSE(s.editing());

    // Until the channel is ready its names are not known: tokens come back
    // as the unknown label, still carrying their tokens.
    channel.isReady = false;
    const auto draft = adapter.draftOf("hi <@u1> <@&r1>");
    EXPECT_EQ(draft.text, "hi @unknown @unknown");
    ASSERT_EQ(draft.picks.size(), 2u);
    EXPECT_EQ(draft.picks[0].token, "<@u1>");
    EXPECT_EQ(draft.picks[1].token, "<@&r1>");
    channel.isReady = true;
    // The directory is the same as before; the ready state alone makes the difference, and a new
    // call finds the names.
    EXPECT_EQ(adapter.draftOf("hi <@u1> <@&r1>").text, "hi @Ann @mods");
}

// ------------------------------------------------------------ secret channels

storage::Message secretRow(QString id, QString sender, QString text = "hello") {
    storage::Message m;
    m.id = std::move(id);
    m.conversationId = "sc";
    m.senderId = std::move(sender);
    m.content = std::move(text);
    // With status 2 the sender may edit, reply to and delete the row. The tests use 0 for a row
    // still sending and 4 for a failed one, and neither allows any of the three.
    m.status = 2;
    return m;
}

// Unlike FakeChannel it has no say on single rows: it reports who the user is and whether they
// moderate, and the adapter works out the rules from the stored row.
class FakeSecretChannel final : public SecretChannelSurface {
public:
    void sendMessage(const QString& text, const std::optional<storage::Message>& replyTo,
                     Completer<bool> done) override {
        sends.push_back({text, replyTo ? std::optional<QString>(replyTo->id) : std::nullopt, std::move(done)});
    }
    void editMessage(const storage::Message& row, const QString& text, Completer<bool> done) override {
        edits.push_back({text, row.id, std::move(done)});
    }
    std::optional<QString> selfUserId() const override { return self; }
    bool moderates() const override { return moderator; }
    MentionDirectory directory() const override {
        MentionDirectory d;
        // Knows u1 alone, so a token such as <@u9> is shown as @unknown.
        d.names = {{"u1", "Ann"}};
        return d;
    }

    // nullopt stands for a user who is signed out.
    std::optional<QString> self = QStringLiteral("me");
    bool moderator = false;
    std::vector<ChannelSent> sends;
    std::vector<ChannelSent> edits;
};

// Edit needs the user's own sent message that was not forwarded. Delete takes an own sent message
// or, for a moderator, another's, even an unreadable one. Both need a signed-in user, moderator or
// not, while reply does not.
TEST(SecretChannelComposerRules, EditReplyAndDeleteFollowTheStoredRowAndTheState) {
    // Takes the row by value, so each variant is a changed copy and the base rows stay as they
    // are.
    auto with = [](storage::Message m, auto change) {
        change(m);
        return m;
    };
    const auto mine = secretRow("m1", "me");
    const auto theirs = secretRow("m2", "bob");
    // Types 100 and 101 are notices within the thread; they allow none of the three actions, even
    // to a moderator.
    const auto newDevice = with(mine, [](auto& m) { m.msgType = 100; });
    const auto readerNotice = with(theirs, [](auto& m) { m.msgType = 101; });
    const auto deleted = with(mine, [](auto& m) { m.deletedBy = storage::MessageDeletedBy::author; });
    const auto unreadable = with(theirs, [](auto& m) { m.unreadable = true; });
    const auto sending = with(mine, [](auto& m) { m.status = 0; });
    const auto failed = with(mine, [](auto& m) { m.status = 4; });
    const auto forwarded = with(mine, [](auto& m) { m.forwarded = true; });

    struct Case {
        const char* what;
        const storage::Message* row;
        bool moderator;
        std::optional<QString> self;
        bool edit, reply, del;
    };
    const Case cases[] = {
        {"own message", &mine, false, "me", true, true, true},
        {"another's message", &theirs, false, "me", false, true, false},
        {"another's message, as moderator", &theirs, true, "me", false, true, true},
        {"new-device notice", &newDevice, true, "me", false, false, false},
        {"reader notice", &readerNotice, true, "me", false, false, false},
        {"deleted", &deleted, true, "me", false, false, false},
        {"unreadable, as moderator", &unreadable, true, "me", false, false, true},
        {"still sending", &sending, false, "me", false, false, false},
        {"failed", &failed, false, "me", false, false, false},
        {"forwarded", &forwarded, false, "me", false, true, true},
        {"signed out", &mine, true, std::nullopt, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake, adapter and session for each case, so an edit opened by editLast does not
        // reach the next one.
        FakeSecretChannel secret;
        secret.moderator = c.moderator;
        secret.self = c.self;
        SecretChannelComposer adapter(secret, lookupAppLocalizations(QStringLiteral("en")));
        ComposerSession<storage::Message> s(adapter, nullptr, "sc", {true, nullptr});
        EXPECT_EQ(s.offersEdit(*c.row), c.edit);
        EXPECT_EQ(s.offersReply(*c.row), c.reply);
        EXPECT_EQ(s.offersDelete(*c.row), c.del);
        s.threadChanged({*c.row});
        EXPECT_EQ(s.editLast(), c.edit);
    }
}

TEST(SecretChannelComposerRules, EditsCarryTheirNamesAndARefusedEditReopensWhileStillEditable) {
    FakeSecretChannel secret;
    SecretChannelComposer adapter(secret, lookupAppLocalizations(QStringLiteral("en")));
    ComposerSession<storage::Message> s(adapter, nullptr, "sc", {true, nullptr});
    const auto mine = secretRow("m1", "me", "hi <@u1> <@u9>");
    const auto theirs = secretRow("m2", "bob");
    s.threadChanged({mine, theirs});
    s.startReply(theirs);
    // Finds the last row the user may edit, not the last row: bob's message comes after mine and
    // is passed over. Starting the edit also drops the reply.
    ASSERT_TRUE(s.editLast());
    EXPECT_FALSE(s.replyTarget());
    EXPECT_EQ(s.controller().text(), "hi @Ann @unknown");
    // Sent without a change. The name that could not be shown goes out as its token <@u9>, so
    // editing does not lose it.
    s.send();
    ASSERT_EQ(secret.edits.size(), 1u);
    EXPECT_EQ(secret.edits[0].text, "hi <@u1> <@u9>");
    EXPECT_EQ(secret.edits[0].replyTo, "m1");

    secret.edits[0].done.complete(false);
    drainEvents();
    ASSERT_TRUE(s.editing());
    EXPECT_EQ(s.controller().body(), "hi <@u1> <@u9>");

    // Sent again and refused once the user is signed out: no longer editable.
    s.send();
    secret.self.reset();
    secret.edits[1].done.complete(false);
    drainEvents();
    EXPECT_FALSE(s.editing());

    // A deleted edit target ends the edit; a deleted reply target its bar.
    secret.self = QStringLiteral("me");
    s.startEdit(mine);
    auto mineGone = mine;
    // A deletion by a moderator here and by the author below; either one ends the bar.
    mineGone.deletedBy = storage::MessageDeletedBy::moderator;
    s.threadChanged({mineGone, theirs});
    EXPECT_FALSE(s.editing());
    s.startReply(theirs);
    auto theirsGone = theirs;
    theirsGone.deletedBy = storage::MessageDeletedBy::author;
    s.threadChanged({mineGone, theirsGone});
    EXPECT_FALSE(s.replyTarget());
}

}  // namespace
}  // namespace kavru
