// The composer session: sends and edits handed to the surface, refusals put
// back ahead of new text, returned sends, the outbox hold, thread changes and
// the kept draft.
#include "shared/composer/composer_adapters.h"
#include "shared/composer/composer_facade.h"

#include "base/stream/stream.h"
#include "l10n/app_localizations.h"
#include "base/async/event_loop.h"
#include "tests/support/loop_test.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <map>

namespace kavru {
namespace {

// Runs real composer sessions against fakes of the chat, the secret channel and the outbox. Each
// fake surface stores a handed-over call together with its Completer, so a test decides when and
// how a send is answered, and complete(false) plays a refusal. Answers and stream events reach the
// session through the event loop, so a drain must come between causing one and checking its
// effect. The fixture owns the draft store and the outbox, which lets a second session on the same
// conversation find what the first one left behind.
storage::Message row(QString id, QString sender = "me", QString text = "hello") {
    storage::Message m;
    m.id = std::move(id);
    m.conversationId = "c1";
    m.senderId = std::move(sender);
    m.content = std::move(text);
    m.status = 2;
    return m;
}

// One call as the surface received it, kept with the means to answer it. Destroying an entry
// without completing it drops the Completer, which the session takes as a refusal.
struct Sent {
    QString text;
    std::optional<QString> replyTo;
    Completer<bool> done;
};

class FakeChat final : public ChatSurface {
public:
    void sendMessage(const QString& text, const std::optional<storage::Message>& replyTo,
                     Completer<bool> done) override {
        sends.push_back({text, replyTo ? std::optional<QString>(replyTo->id) : std::nullopt, std::move(done)});
    }
    // Edits reuse the same record, with replyTo holding the id of the edited message.
    void editMessage(const storage::Message& r, const QString& text, Completer<bool> done) override {
        edits.push_back({text, r.id, std::move(done)});
    }
    bool cannotSend() const override { return blocked; }
    std::optional<QString> selfUserId() const override { return QStringLiteral("me"); }
    bool moderates() const override { return false; }

    std::vector<Sent> sends;
    std::vector<Sent> edits;
    bool blocked = false;
};

// Records only the text and the Completer of a send: the reply target is discarded and an edit
// does nothing.
class FakeSecret final : public SecretChannelSurface {
public:
    void sendMessage(const QString& text, const std::optional<storage::Message>&, Completer<bool> done) override {
        sends.push_back({text, std::nullopt, std::move(done)});
    }
    void editMessage(const storage::Message&, const QString&, Completer<bool>) override {}
    std::optional<QString> selfUserId() const override { return QStringLiteral("me"); }
    bool moderates() const override { return false; }
    // Built afresh on each call, so names set by a test at any time show up in the next lookup.
    MentionDirectory directory() const override {
        MentionDirectory d;
        d.names = names;
        return d;
    }
    std::vector<std::pair<QString, QString>> names;
    std::vector<Sent> sends;
};

// Plays the outbox with two streams that a test feeds by hand and a map that stands for the stored
// messages.
class FakeOutbox final : public MessageOutbox {
public:
    Subscription watchPending(std::function<void(int64_t)> onCount) override {
        return pending.listen(std::move(onCount));
    }
    Subscription watchReturned(std::function<void(const HandedBackSend&)> onReturned) override {
        return returned.listen(std::move(onReturned));
    }
    // The id is taken by value because a coroutine may outlive its caller's arguments; an id that
    // isn't in the map gives nullopt rather than an error.
    QCoro::Task<std::optional<storage::Message>> replyTarget(QString id) override {
        ++lookups;
        const auto it = stored.find(id);
        if (it == stored.end()) co_return std::nullopt;
        co_return it->second;
    }
    Stream<int64_t> pending;
    Stream<HandedBackSend> returned;
    std::map<QString, storage::Message> stored;
    int lookups = 0;
};

class ComposerSessionTest : public test::LoopTest {
protected:
    using Session = ComposerSession<storage::Message>;
    // Each call makes a new session for the same conversation "c1" over the shared drafts, which
    // is how the tests reopen a surface. Every session opened this way adds to the one notified
    // counter, so tests compare it with an earlier value.
    std::unique_ptr<Session> open(bool withOutbox = true) {
        auto s =
            std::make_unique<Session>(adapter, &drafts, "c1", Session::Options{false, withOutbox ? &outbox : nullptr});
        QObject::connect(s.get(), &ComposerSessionBase::changed, [this] { ++notified; });
        return s;
    }
    // Base and extent are both set to the text length, which puts a collapsed caret at the end, as
    // after plain typing.
    static void type(Session& s, const QString& text) {
        s.controller().setValue(text, static_cast<int>(text.size()), static_cast<int>(text.size()));
    }

    // Must be declared before the adapter, which holds on to it: members are built in this order
    // and destroyed in reverse.
    FakeChat chat;
    ChatComposer adapter{chat};
    DraftStore drafts;
    FakeOutbox outbox;
    int notified = 0;
};

TEST_F(ComposerSessionTest, SendsTrimmedTextAndPutsARefusalBackAheadOfNewText) {
    auto s = open();
    // Text of nothing but spaces is empty once trimmed, so no call reaches the surface.
    type(*s, "   ");
    s->send();
    EXPECT_TRUE(chat.sends.empty());

    const auto target = row("m1", "bob");
    s->startReply(target);
    type(*s, "  first  ");
    s->send();
    ASSERT_EQ(chat.sends.size(), 1u);
    EXPECT_EQ(chat.sends[0].text, "first");
    EXPECT_EQ(chat.sends[0].replyTo, "m1");
    // The field and the reply bar are cleared as soon as the send is handed over, before any
    // answer, so new text can be typed while it is pending.
    EXPECT_EQ(s->controller().text(), "");
    EXPECT_FALSE(s->replyTarget());

    // New text with a pick typed meanwhile, then the refusal.
    s->controller().restore("see @Ann", {{4, 4, "<@a>", MentionRunKind::user, {}}});
    chat.sends[0].done.complete(false);
    drain();
    EXPECT_EQ(s->controller().text(), "first\nsee @Ann");
    ASSERT_EQ(s->controller().picks().size(), 1u);
    // The refused text and its line break put six characters in front, so the pick that began at 4
    // now begins at 10. Without the shift the token would replace the wrong characters on the next
    // send.
    EXPECT_EQ(s->controller().picks()[0].start, 4 + 6);
    ASSERT_TRUE(s->replyTarget());
    EXPECT_EQ(s->replyTarget()->id, "m1");
    // A refusal by the surface carries no reason to show; notices come with sends returned by the
    // outbox.
    EXPECT_FALSE(s->notice());
}

TEST_F(ComposerSessionTest, ADroppedCompletionIsARefusalAndNothingActsAfterDispose) {
    auto s = open();
    type(*s, "lost");
    s->send();
    chat.sends.clear();  // the surface dropped the completer
    drain();
    drain();
    EXPECT_EQ(s->controller().text(), "lost");

    // Sends the text that was just put back, so one unanswered call is left when the session is
    // disposed.
    s->send();
    s->dispose();
    chat.sends.back().done.complete(false);
    drain();
    // The late refusal must not write the text back into a disposed session.
    EXPECT_EQ(s->controller().text(), "");
}

TEST_F(ComposerSessionTest, HoldsSendsFromFiveHundredWaitingAndNotifiesOnlyWhenTheHoldFlips) {
    auto s = open();
    // Lets anything queued by opening run first, so that the baseline taken below counts only what
    // the hold causes.
    drain();
    type(*s, "x");
    const int before = notified;
    outbox.pending.add(500);
    drain();
    EXPECT_TRUE(s->outboxFull());
    EXPECT_EQ(notified, before + 1);
    // 700 is still at or above the limit, so the hold doesn't flip and no notification goes out.
    outbox.pending.add(700);
    drain();
    EXPECT_EQ(notified, before + 1);
    // A held send is dropped without clearing the field. The "x" stays, and the same text goes out
    // once 499 lifts the hold.
    s->send();
    EXPECT_TRUE(chat.sends.empty());
    outbox.pending.add(499);
    drain();
    EXPECT_FALSE(s->outboxFull());
    EXPECT_EQ(notified, before + 2);
    s->send();
    EXPECT_EQ(chat.sends.size(), 1u);
}

TEST_F(ComposerSessionTest, AReturnedSendComesBackWithItsNoticeAndReplyTarget) {
    auto s = open();
    // Lets the session's lookup of the returned send's reply target succeed; only the id travels
    // with the send.
    outbox.stored.emplace("m7", row("m7", "bob"));
    type(*s, "new");
    outbox.returned.add({"held one", SendHoldReason::rateLimited, QStringLiteral("m7")});
    drain();
    drain();
    EXPECT_EQ(s->controller().text(), "held one\nnew");
    EXPECT_EQ(s->notice(), SendHoldReason::rateLimited);
    ASSERT_TRUE(s->replyTarget());
    EXPECT_EQ(s->replyTarget()->id, "m7");
    EXPECT_EQ(handedBackLine(lookupAppLocalizations(QStringLiteral("en")), s->notice()),
              QString::fromUtf8("Slow down — try again in a few seconds."));
    // Typing is what clears the notice; the restored text and reply target are left alone.
    s->typed();
    EXPECT_FALSE(s->notice());

    // A reply target no longer stored: the text alone comes back.
    s->cancelReply();
    // The reply was cancelled first because m7 would otherwise still be the target, and the check
    // for no target could not show that the lookup found nothing.
    outbox.returned.add({"again", SendHoldReason::tryAgain, QStringLiteral("gone")});
    drain();
    drain();
    EXPECT_FALSE(s->replyTarget());
    EXPECT_EQ(handedBackLine(lookupAppLocalizations(QStringLiteral("tr")), s->notice()),
              QString::fromUtf8("Bu şu anda gönderilemedi — birazdan tekrar dene."));
}

// A returned send waits for the thread to drop its message; closing the
// surface in that gap keeps its words in the draft (the outbox has let go
// of them), ahead of what was typed, or of the pre-edit draft.
TEST_F(ComposerSessionTest, ClosingWhileAReturnedSendWaitsKeepsItInTheDraft) {
    struct Case {
        const char* name;
        bool editing;
        const char* kept;
    };
    // Both cases expect the same draft: while editing, "typed" is the held pre-edit draft, and the
    // edit's own text "old" must not end up in it.
    for (const Case& c : {Case{"composing", false, "held one\ntyped"}, Case{"editing", true, "held one\ntyped"}}) {
        SCOPED_TRACE(c.name);
        // The store outlives each round of the loop, so the slot is emptied or the second case
        // would start with the first one's text.
        drafts.open("c1").keep(Draft{});
        const auto mine = row("m1", "me", "old");
        const auto sent = row("b1", "me", "held one");
        {
            // The inner scope destroys this session before the next one opens, which is the moment
            // the waiting words have to reach the draft.
            auto s = open();
            s->threadChanged({mine, sent});
            type(*s, "typed");
            if (c.editing) s->startEdit(mine);
            // The last field names the message this send has in the thread. Row b1 is still there,
            // so the text is held back rather than shown twice, once as a message and once in the
            // field.
            outbox.returned.add({"held one", SendHoldReason::rateLimited, std::nullopt, QStringLiteral("b1")});
            drain();
            EXPECT_EQ(s->controller().text(), c.editing ? "old" : "typed") << "still in the thread: it waits";
        }
        auto again = open();
        EXPECT_EQ(again->controller().text(), c.kept);
    }
}

TEST_F(ComposerSessionTest, EditsRestoreThePreEditDraftAndRefusedEditsReopenOnlyWhenStillEditable) {
    auto s = open();
    const auto mine = row("m1", "me", "old text");
    const auto theirs = row("m2", "bob");
    // With no rows known there is nothing to edit, and the call reports that with false.
    EXPECT_FALSE(s->editLast());
    s->threadChanged({mine, theirs});
    type(*s, "draft");
    s->startReply(theirs);
    // The newest row is Bob's, so editLast passes over it and opens m1, the last one sent by "me".
    ASSERT_TRUE(s->editLast());
    EXPECT_EQ(s->controller().text(), "old text");
    EXPECT_FALSE(s->replyTarget());
    // The slot keeps the pre-edit draft during the edit.
    EXPECT_EQ(drafts.open("c1").draft()->text, "draft");

    type(*s, "   ");
    s->send();  // a text-only message edited to nothing stays open
    EXPECT_TRUE(chat.edits.empty());
    EXPECT_TRUE(s->editing());

    type(*s, " new text ");
    s->send();
    ASSERT_EQ(chat.edits.size(), 1u);
    EXPECT_EQ(chat.edits[0].text, "new text");
    EXPECT_FALSE(s->editing());
    // Sending the edit ends it at once and brings back the text from before it, without waiting
    // for the answer.
    EXPECT_EQ(s->controller().text(), "draft");

    chat.edits[0].done.complete(false);
    // The refusal reopens the edit with the refused text, not the stored one, and "draft" is set
    // aside again for endEdit to restore.
    drain();
    ASSERT_TRUE(s->editing());
    EXPECT_EQ(s->controller().text(), "new text");
    s->endEdit();
    EXPECT_EQ(s->controller().text(), "draft");

    // Refused while another edit is open, or for a row no longer editable: dropped.
    s->startEdit(mine);
    type(*s, "second");
    s->send();
    s->startEdit(mine);
    chat.edits.back().done.complete(false);
    drain();
    // The refused "second" would have overwritten the edit now open, so the field keeps the text
    // of that later edit.
    EXPECT_EQ(s->controller().text(), "old text");
    s->endEdit();
    type(*s, "third");
    s->send();  // not editing: a plain send
    s->startEdit(mine);
    s->send();
    auto forwarded = mine;
    // The same id comes back marked as forwarded, which takes away the right to edit it, so the
    // refused edit has nothing to reopen on.
    forwarded.forwarded = true;
    s->threadChanged({forwarded});
    chat.edits.back().done.complete(false);
    drain();
    EXPECT_FALSE(s->editing());
}

TEST_F(ComposerSessionTest, DeletedTargetsEndTheirBarsButMissingOnesStay) {
    auto s = open();
    const auto mine = row("m1", "me");
    const auto theirs = row("m2", "bob");
    s->threadChanged({mine, theirs});
    s->startReply(theirs);
    s->threadChanged({mine});  // missing: not deleted
    EXPECT_TRUE(s->replyTarget());
    auto gone = theirs;
    // Only a set deletedBy ends a bar. Here it ends the reply, and further down a moderator's
    // deletion ends an edit in the same way.
    gone.deletedBy = storage::MessageDeletedBy::author;
    s->threadChanged({mine, gone});
    EXPECT_FALSE(s->replyTarget());

    s->startEdit(mine);
    // A thread update that still holds the row unchanged must not disturb the open edit.
    s->threadChanged({mine});
    EXPECT_TRUE(s->editing());
    auto mineGone = mine;
    mineGone.deletedBy = storage::MessageDeletedBy::moderator;
    s->threadChanged({mineGone});
    EXPECT_FALSE(s->editing());
}

TEST_F(ComposerSessionTest, ARefusalDuringAnEditGoesIntoTheHeldDraft) {
    auto s = open();
    const auto mine = row("m1", "me", "old");
    s->threadChanged({mine});
    type(*s, "hello");
    s->send();
    type(*s, "typed");
    s->startEdit(mine);
    // The field belongs to the edit at this point, so the refused "hello" joins the held draft,
    // ahead of "typed", and shows only when the edit ends.
    chat.sends[0].done.complete(false);
    drain();
    EXPECT_EQ(s->controller().text(), "old");
    EXPECT_EQ(drafts.open("c1").draft()->text, "hello\ntyped");
    s->endEdit();
    EXPECT_EQ(s->controller().text(), "hello\ntyped");
}

TEST_F(ComposerSessionTest, AReopenedSurfaceShowsTheDraftFromBeforeTheEdit) {
    {
        // Destroying the session in mid-edit discards "half edited"; what stays in the store is
        // the text from before the edit.
        auto s = open();
        const auto mine = row("m1", "me", "old");
        s->threadChanged({mine});
        type(*s, "before");
        s->setCommand(nullptr);
        s->startEdit(mine);
        type(*s, "half edited");
    }
    auto again = open();
    EXPECT_EQ(again->controller().text(), "before");
    type(*again, "");
    // Emptying the field removes the slot altogether instead of leaving an empty draft behind.
    EXPECT_EQ(drafts.size(), 0u);
}

TEST_F(ComposerSessionTest, TheViewSeesTheSessionThroughItsFacade) {
    auto s = open();
    ComposerFacade facade(*s);
    QSignalSpy changed(&facade, &ComposerFacade::changed);
    auto withFile = row("m1", "me", "photo");
    // With an attachment the message still has content when its text is gone, so sendsEmpty is
    // true below, unlike the text-only edit that stays open when emptied.
    withFile.attachment = storage::Blob{};
    s->threadChanged({withFile});
    EXPECT_EQ(facade.controller(), &s->controller());
    EXPECT_TRUE(facade.editLast());
    EXPECT_TRUE(facade.editing());
    EXPECT_TRUE(facade.sendsEmpty());
    facade.endEdit();
    EXPECT_FALSE(facade.editing());
    // No message id is given, so this send doesn't wait for the thread and its text comes back
    // right away.
    outbox.returned.add({"back", SendHoldReason::tryAgain, std::nullopt});
    drain();
    EXPECT_EQ(facade.noticeReason(), "tryAgain");
    facade.typed();
    EXPECT_EQ(facade.noticeReason(), "");
    EXPECT_GE(changed.count(), 4);
    facade.send();
    // What goes out is the returned "back", which was still in the field; typed() removed only its
    // notice.
    EXPECT_EQ(chat.sends.size(), 1u);
}

TEST(ComposerControllerPicks, TypingCarriesPicksAndPickInsertsAtTheQuery) {
    ComposerController c;
    c.setValue("hi @A", 5, 5);
    // The query "@A" at 3 becomes "@Ann" plus a space, and the caret lands at 3 + 4 + 1 = 8.
    c.pick(MentionCandidate{"Ann", "<@a>", MentionCandidateKind::member, {}, "a", {}, false});
    EXPECT_EQ(c.text(), "hi @Ann ");
    EXPECT_EQ(c.selectionBase(), 8);
    EXPECT_EQ(c.body(), "hi <@a> ");
    c.setValue("oh hi @Ann ", 11, 11);  // typed before: the pick moves
    EXPECT_EQ(c.body(), "oh hi <@a> ");
    c.setValue("oh hi @Anne ", 12, 12);  // typed right after it: kept
    EXPECT_EQ(c.body(), "oh hi <@a>e ");
    // The pick covers 6 to 10 and the "x" lands at 8. The text no longer matches the name, so
    // sending the token would mention someone the text doesn't show.
    c.setValue("oh hi @Axnne ", 10, 10);  // typed inside: dropped, text stays
    EXPECT_EQ(c.body(), "oh hi @Axnne ");
    c.setValue("no query", 8, 8);
    // The caret follows no "@" query, so there is nothing to replace and the pick is ignored.
    c.pick(MentionCandidate{"Bo", "<@b>", MentionCandidateKind::member, {}, "b", {}, false});
    EXPECT_EQ(c.text(), "no query");
}

TEST(SecretComposerSession, ARefusedSendGetsItsNamesBackAsPicks) {
    FakeSecret secret;
    // Only u1 is known, so the name of u2 can't be recovered from its token after the refusal.
    secret.names = {{"u1", "Ann"}};
    SecretChannelComposer adapter(secret, lookupAppLocalizations(QStringLiteral("tr")));
    // Runs with neither a draft store nor an outbox; both pointers may be null.
    ComposerSession<storage::Message> s(adapter, nullptr, "ch", {true, nullptr});
    s.controller().restore("hi @Ann and @Bo",
                           {{3, 4, "<@u1>", MentionRunKind::user, {}}, {12, 3, "<@u2>", MentionRunKind::user, {}}});
    s.send();
    ASSERT_EQ(secret.sends.size(), 1u);
    EXPECT_EQ(secret.sends[0].text, "hi <@u1> and <@u2>");
    secret.sends[0].done.complete(false);
    drainEvents();
    // The visible text is rebuilt from the sent tokens and the directory, so "@Bo" returns as the
    // Turkish word for unknown. Its pick keeps the token, and a second send would carry the same
    // body.
    EXPECT_EQ(s.controller().text(), "hi @Ann and @bilinmeyen");
    EXPECT_EQ(s.controller().body(), "hi <@u1> and <@u2>");
}

}  // namespace
}  // namespace kavru
