/*
 * Walks a WhatsNew object through sign-in, claim, release and sheet closing against an in-memory
 * keychain, checking which versions it hands out and when the seen marker is written. WhatsNew
 * reaches the keychain through WhatsNewSeenService and learns of sign-in from the session given to
 * watchStart. The order matters: watch first, then settle the session, then drain the loop, then
 * claim. A claim alone leaves the stored marker as it was; sheetDown while signed in is what saves
 * 1.0.9.
 */
#include "features/whats_new/whats_new.h"

#include "platform/keychain/memory_keychain_store.h"
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::whats_new {
namespace {

using KeychainOp = MemoryKeychainStore::Op;

const QString kSeenKey = QStringLiteral("whats_new_seen");

class WhatsNewClaimsTest : public test::LoopTest {
protected:
    MemoryKeychainStore store;
    WhatsNewSeenService seen{store};
    shell::test::FakeAuthSession session;
    WhatsNew whatsNew{seen};

    // Starts watching, then the session comes up signed in or out.
    void startClaimsSession(bool signedIn) {
        // The watch must be in place before the session settles, because the first state heard
        // decides what startedSignedIn() answers later.
        whatsNew.watchStart(session);
        if (signedIn) {
            session.signIn(QStringLiteral("u1"));
        } else {
            session.signOut();
        }
        drain();
    }
    QStringList claimedVersions() {
        QStringList versions;
        for (const ReleaseNotesEntry& entry : runTask(whatsNew.claim())) versions.append(entry.version);
        return versions;
    }
    // Looks at the recorded calls instead of the stored value, so a write of an unchanged value
    // would count too.
    bool wroteSeenMarker() const {
        for (const auto& call : store.calls()) {
            if (call.op == KeychainOp::write) return true;
        }
        return false;
    }
};

TEST_F(WhatsNewClaimsTest, StoredValuesDecideWhatShowsAndWhatIsWritten) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        bool startedSignedIn;
        QStringList shown;
        bool writtenAtOnce;
    };
    const QStringList nine{QStringLiteral("1.0.9")};
    // The 1.0.10 row needs a comparison by number: as text, "1.0.10" sorts before "1.0.9" and the
    // notes would wrongly show. A value that is no version counts as not seen.
    const std::vector<Case> cases{
        {"fresh install signed out", std::nullopt, false, {}, true},
        {"restored session, nothing stored", std::nullopt, true, nine, false},
        {"seen this version", QStringLiteral("1.0.9"), true, {}, false},
        {"seen a newer version", QStringLiteral("1.0.10"), true, {}, false},
        {"seen an older version", QStringLiteral("1.0.8"), false, nine, false},
        {"not a version", QStringLiteral("abc"), true, nine, false},
    };
    for (const Case& c : cases) {
        // Each row builds its own store, service and session, so no marker or start state carries
        // over.
        MemoryKeychainStore caseStore;
        if (c.stored) caseStore.set(kSeenKey, *c.stored);
        WhatsNewSeenService caseSeen(caseStore);
        shell::test::FakeAuthSession caseSession;
        WhatsNew caseWhatsNew(caseSeen);
        caseWhatsNew.watchStart(caseSession);
        if (c.startedSignedIn) {
            caseSession.signIn(QStringLiteral("u1"));
        } else {
            caseSession.signOut();
            // Lets the signed-out start be handled before the sign-in; without this drain the two
            // states could be taken together.
            drain();
            caseSession.signIn(QStringLiteral("u1"));
        }
        drain();
        QStringList shown;
        for (const ReleaseNotesEntry& entry : runTask(caseWhatsNew.claim())) shown.append(entry.version);
        EXPECT_EQ(shown, c.shown) << c.name;
        // Where nothing is written at once, the old value must survive the claim: "1.0.8" stays
        // "1.0.8" and "abc" stays "abc".
        EXPECT_EQ(caseStore.get(kSeenKey), c.writtenAtOnce ? std::optional(QStringLiteral("1.0.9")) : c.stored)
            << c.name;
    }
}

TEST_F(WhatsNewClaimsTest, HandsTheNotesOutOnceAndSavesWhenTheSheetGoesDownSignedIn) {
    startClaimsSession(true);
    EXPECT_EQ(claimedVersions(), QStringList{QStringLiteral("1.0.9")});
    EXPECT_TRUE(claimedVersions().isEmpty()) << "a second claim while the sheet is up";
    EXPECT_FALSE(wroteSeenMarker());
    runTask(whatsNew.sheetDown());
    EXPECT_EQ(store.get(kSeenKey), QStringLiteral("1.0.9"));
    EXPECT_TRUE(claimedVersions().isEmpty()) << "seen for the rest of the launch";
}

TEST_F(WhatsNewClaimsTest, ReleasedNotesCanBeClaimedAgain) {
    startClaimsSession(true);
    EXPECT_FALSE(claimedVersions().isEmpty());
    // Gives the claim back without marking it seen, so the next claim gets the entry again.
    whatsNew.release();
    EXPECT_EQ(claimedVersions(), QStringList{QStringLiteral("1.0.9")});
    EXPECT_FALSE(wroteSeenMarker());
}

TEST_F(WhatsNewClaimsTest, SigningOutUnderTheSheetKeepsTheNotesDue) {
    startClaimsSession(true);
    EXPECT_FALSE(claimedVersions().isEmpty());
    // This state is still Authenticated, yet closing the sheet under it must not save the marker,
    // and neither must closing it after the sign-out below.
    session.set(session::Authenticated{QStringLiteral("u1"), 1, std::nullopt, true});
    runTask(whatsNew.sheetDown());
    session.signOut();
    runTask(whatsNew.sheetDown());
    EXPECT_FALSE(wroteSeenMarker());
    session.signIn(QStringLiteral("u1"));
    drain();
    EXPECT_EQ(claimedVersions(), QStringList{QStringLiteral("1.0.9")}) << "shown again after the next sign-in";
    EXPECT_EQ(whatsNew.startedSignedIn(), true) << "a later state never changes how the program started";
}

TEST_F(WhatsNewClaimsTest, OfTwoOverlappingClaimsOnlyOneReceivesTheNotes) {
    startClaimsSession(true);
    // Held reads keep both claims in flight together, so neither can finish before the other has
    // begun.
    store.hold(KeychainOp::read);
    QCoro::Task<std::vector<ReleaseNotesEntry>> first = whatsNew.claim();
    QCoro::Task<std::vector<ReleaseNotesEntry>> second = whatsNew.claim();
    std::optional<std::size_t> firstSize;
    std::optional<std::size_t> secondSize;
    // The captures live in the lambda object, not in the coroutine frame, so both lambdas are
    // named and outlive their tasks.
    auto waitFirst = [&]() -> QCoro::Task<> { firstSize = (co_await std::move(first)).size(); };
    auto waitSecond = [&]() -> QCoro::Task<> { secondSize = (co_await std::move(second)).size(); };
    QCoro::Task<> a = waitFirst();
    QCoro::Task<> b = waitSecond();
    drain();
    store.releaseAll();
    runTask(std::move(a));
    runTask(std::move(b));
    ASSERT_TRUE(firstSize && secondSize);
    // The sum leaves open which claim wins; 0 would mean lost notes and 2 a double hand-out.
    EXPECT_EQ(*firstSize + *secondSize, 1U) << "one entry, handed out once";
}

}  // namespace
}  // namespace kavru::whats_new
