// Reports (evidence choice, labels, the form's sending rules) and the
// feedback form.

#include "features/forwarding/feedback_form.h"
#include "features/forwarding/report_evidence.h"
#include "features/forwarding/report_form.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/forwarding/forwarding_fakes.h"
#include "tests/support/loop_test.h"
#include "tests/unit/forwarding/forwarding_rows.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kavru::forwarding {
namespace {

using test::messageRow;

QStringList idsOf(const std::vector<storage::Message>& rows) {
    QStringList ids;
    for (const auto& m : rows) ids << m.id;
    return ids;
}

std::vector<storage::Message> thread(int count) {
    std::vector<storage::Message> rows;
    for (int i = 1; i <= count; ++i) rows.push_back(messageRow(QStringLiteral("m%1").arg(i), QStringLiteral("t")));
    return rows;
}

TEST(ReportEvidenceTest, KeepsTheLastFourEligibleBeforeAndTheReportedOne) {
    struct Case {
        const char* name;
        std::vector<storage::Message> rows;  // the reported one last
        QStringList chosen;
    };
    std::vector<storage::Message> mixed = thread(11);
    mixed[9].msgType = 100;                                  // m10: the nearest is a system row
    mixed[7].deletedBy = storage::MessageDeletedBy::author;  // m8: deleted
    mixed[6].unreadable = true;                              // m7: unreadable
    std::vector<storage::Message> legacySystem = thread(4);
    legacySystem[2].msgType = 101;
    std::vector<storage::Message> unreadableReported = thread(3);
    unreadableReported[2].unreadable = true;
    const Case cases[] = {
        {"the first message alone", thread(1), {"m1"}},
        {"fewer than four before", thread(3), {"m1", "m2", "m3"}},
        {"exactly twenty before", thread(21), {"m17", "m18", "m19", "m20", "m21"}},
        {"system, deleted and unreadable rows skipped", mixed, {"m4", "m5", "m6", "m9", "m11"}},
        {"legacy system rows skipped", legacySystem, {"m1", "m2", "m4"}},
        {"an unreadable reported message stays", unreadableReported, {"m1", "m2", "m3"}},
        {"nothing read", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(chooseEvidence(c.rows)), c.chosen);
    }
}

class ReportTest : public ::kavru::test::LoopTest {
protected:
    ThemeController theme{clock};
    test::FakeStoredMessages messages;
    test::FakeReportSending api;
};

TEST_F(ReportTest, EvidenceItemsCarryWordsSendersAndFileNamesOnly) {
    storage::Message photo = messageRow(QStringLiteral("m1"), QStringLiteral("see"), QStringLiteral("u-ann"));
    photo.attachment = test::attachmentBytes("dm/k", "  beach.jpg ");
    storage::Message broken = messageRow(QStringLiteral("m2"), QStringLiteral("odd"), QStringLiteral("u-ann"));
    broken.attachment = std::vector<uint8_t>{0xff, 0xff};
    storage::Message reported = messageRow(QStringLiteral("m3"), QStringLiteral("secret"), QStringLiteral("u-bob"));
    reported.unreadable = true;
    reported.attachment = test::attachmentBytes("dm/k2", "x.pdf");
    messages.thread = {photo, broken, reported};
    messages.handles[QStringLiteral("u-ann")] = QStringLiteral("ann");
    messages.labels[QStringLiteral("u-bob")] = QStringLiteral("Bob B");
    const NameLookup nameOf = [this](const QString& id) { return messages.knownName(id); };
    const auto items =
        runTask(reportEvidenceFor(messages, QStringLiteral("m3"), nameOf, nullptr, QStringLiteral("c-1")));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].senderUsername, QStringLiteral("ann"));
    EXPECT_EQ(items[0].text, QStringLiteral("see"));
    EXPECT_EQ(items[0].attachments, QStringList{"beach.jpg"});
    EXPECT_EQ(items[1].text, QStringLiteral("odd"));
    EXPECT_TRUE(items[1].attachments.isEmpty());
    EXPECT_EQ(items[2].senderName, QStringLiteral("Bob B"));
    EXPECT_EQ(items[2].senderUsername, std::nullopt);
    EXPECT_TRUE(items[2].text.isEmpty());
    EXPECT_TRUE(items[2].attachments.isEmpty());
    // A message not stored gives no evidence.
    EXPECT_TRUE(
        runTask(reportEvidenceFor(messages, QStringLiteral("gone"), nameOf, nullptr, QStringLiteral("c-1"))).empty());
}

TEST_F(ReportTest, LabelsPreferTheHandle) {
    messages.handles[QStringLiteral("u-known")] = QStringLiteral("kim");
    EXPECT_EQ(reportLabelOf("u-1", QStringLiteral("Ann"), QStringLiteral("ann"), &messages), QStringLiteral("@ann"));
    EXPECT_EQ(reportLabelOf("u-known", QStringLiteral("Kim"), std::nullopt, &messages), QStringLiteral("@kim"));
    EXPECT_EQ(reportLabelOf("u-1", QStringLiteral("Ann"), QStringLiteral(""), &messages), QStringLiteral("Ann"));
    const ReportSubject user = userSubject(u"en", &messages, false, QStringLiteral("Kim"), "u-known", std::nullopt);
    EXPECT_EQ(user.title, QStringLiteral("Report @kim"));
    ASSERT_TRUE(user.person);
    EXPECT_EQ(user.person->handle, QStringLiteral("kim"));
    EXPECT_FALSE(userSubject(u"tr", &messages, true, QStringLiteral("Bot"), "u-bot", std::nullopt).person);
    EXPECT_EQ(userSubject(u"tr", &messages, true, QStringLiteral("Bot"), "u-bot", std::nullopt).title,
              QStringLiteral("Şikâyet et: Bot"));
    EXPECT_EQ(serverSubject(u"en", QStringLiteral("Makers"), QStringLiteral("s-1")).title,
              QStringLiteral("Report Makers"));
    EXPECT_FALSE(channelMessageSubject(u"en", &messages, "ch", "42", "u-bot", true, std::nullopt, std::nullopt).person);
}

TEST_F(ReportTest, EvidenceSwitchCountsInBothLanguages) {
    EXPECT_EQ(evidenceSwitchTitle(u"en", 1), QStringLiteral("Send this message to Kavru"));
    EXPECT_EQ(evidenceSwitchTitle(u"en", 5), QStringLiteral("Send these 5 messages to Kavru"));
    EXPECT_EQ(evidenceSwitchTitle(u"tr", 1), QStringLiteral("Bu mesajı Kavru'ya gönder"));
    EXPECT_EQ(evidenceSwitchTitle(u"tr", 3), QStringLiteral("Bu 3 mesajı Kavru'ya gönder"));
}

TEST(ReportEvidenceTest, HeadlineNamesTheSenderAndTheLocalTimeInTheLocalesOwnClock) {
    const QTimeZone istanbul("Europe/Istanbul");
    ReportEvidenceItem item;
    item.senderId = QStringLiteral("u-bob");
    item.senderName = QStringLiteral("Bob");
    item.senderUsername = QStringLiteral("bob");
    item.sentAt = QDateTime::fromString(QStringLiteral("2026-12-05T21:07:00Z"), Qt::ISODate);  // 00:07 on the 6th
    // A Turkish 12-hour system still shows the Turkish clock; CLDR puts a
    // narrow no-break space (U+202F) before the English day period.
    struct Case {
        const char* locale;
        bool use24Hour;
        const char* line;
    };
    const Case cases[] = {
        {"en", true, "@bob · 6 Dec 2026 00:07"},
        {"en", false, "@bob · 6 Dec 2026 12:07\u202fAM"},
        {"tr", true, "@bob · 6 Ara 2026 00:07"},
        {"tr", false, "@bob · 6 Ara 2026 00:07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + (c.use24Hour ? " 24h" : " 12h"));
        EXPECT_EQ(evidenceHeadline(QString::fromLatin1(c.locale), item, c.use24Hour, istanbul),
                  QString::fromUtf8(c.line));
    }
    item.sentAt = QDateTime::fromString(QStringLiteral("2026-03-05T12:05:00Z"), Qt::ISODate);
    item.senderUsername = QStringLiteral("");
    EXPECT_EQ(evidenceHeadline(u"en", item, false, istanbul), QString::fromUtf8("Bob · 5 Mar 2026 3:05\u202fPM"));
}

ReportSubject messageSubject() {
    ReportEvidenceItem item;
    item.senderId = QStringLiteral("u-bob");
    item.text = QStringLiteral("rude");
    return ReportSubject{ReportedMessage{ReportPlace::direct, "c-1", "m-1", "u-bob"},
                         QStringLiteral("Report message"),
                         {item},
                         ReportedPerson{"u-bob", "@bob", QStringLiteral("bob")}};
}

TEST_F(ReportTest, SendWaitsForAReasonAndSendsWordsAndEvidenceAsChosen) {
    ReportFormFacade form(api, theme, [](const QString&) { return false; });
    form.setSubject(messageSubject());
    EXPECT_FALSE(form.canSend());
    form.send();
    drain();
    EXPECT_TRUE(api.sent.empty());
    EXPECT_TRUE(form.offersBlock());
    form.setReason(QStringLiteral("harassment"));
    form.setWords(QString(600, QLatin1Char('w')));
    EXPECT_EQ(form.words().size(), 500);
    form.setIncludeEvidence(false);
    form.setAlsoBlock(true);
    QSignalSpy sent(&form, &ReportFormFacade::sent);
    api.gate.emplace();
    form.send();
    drain();
    EXPECT_TRUE(form.sending());
    EXPECT_FALSE(form.canSend());
    form.setReason(QStringLiteral("spam"));  // ignored while sending
    form.send();                             // and so is a second send
    api.gate->complete();
    drain();
    ASSERT_EQ(api.sent.size(), 1u);
    EXPECT_EQ(api.sent[0].reason, ReportReason::harassment);
    EXPECT_TRUE(api.sent[0].evidence.empty());
    EXPECT_EQ(api.sent[0].words.size(), 500);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_TRUE(sent.at(0).at(0).toBool());
}

TEST_F(ReportTest, AFailureKeepsTheChoicesAndAllowsAnotherSend) {
    api.fail = true;
    ReportFormFacade form(api, theme, nullptr);
    form.setSubject(messageSubject());
    EXPECT_FALSE(form.offersBlock());  // no block list
    form.setReason(QStringLiteral("spam"));
    form.setWords(QStringLiteral("  "));
    form.send();
    drain();
    EXPECT_FALSE(form.sending());
    EXPECT_FALSE(form.failure().isEmpty());
    EXPECT_EQ(form.reason(), QStringLiteral("spam"));
    EXPECT_TRUE(form.canSend());
    api.fail = false;
    form.send();
    drain();
    ASSERT_EQ(api.sent.size(), 1u);
    EXPECT_EQ(api.sent[0].evidence.size(), 1u);
}

TEST_F(ReportTest, APersonAlreadyBlockedIsNotOfferedBlocking) {
    ReportFormFacade form(api, theme, [](const QString& id) { return id == QLatin1String("u-bob"); });
    form.setSubject(messageSubject());
    EXPECT_FALSE(form.offersBlock());
    form.setAlsoBlock(true);
    EXPECT_FALSE(form.alsoBlock());
}

TEST_F(ReportTest, ReasonsAreTheNineInOrder) {
    ReportFormFacade form(api, theme, nullptr);
    const QVariantList reasons = form.reasons();
    QStringList wires;
    for (const QVariant& r : reasons) wires << r.toMap().value(QStringLiteral("wire")).toString();
    EXPECT_EQ(wires, (QStringList{"spam", "harassment", "hate", "sexual", "violence", "child_safety", "self_harm",
                                  "impersonation", "other"}));
}

class FeedbackTest : public ::kavru::test::LoopTest {
protected:
    ThemeController theme{clock};
    test::FakeFeedbackSending api;
};

TEST_F(FeedbackTest, WordsAreCappedAndBlankWordsCannotBeSent) {
    FeedbackFormFacade form(api, theme);
    EXPECT_FALSE(form.canSend());
    form.setWords(QStringLiteral("   \n "));
    EXPECT_FALSE(form.canSend());
    form.setWords(QString(2500, QLatin1Char('x')));
    EXPECT_EQ(form.words().size(), 2000);
    EXPECT_TRUE(form.canSend());
}

TEST_F(FeedbackTest, TheKindChangesTheHintAndKeepsTheWords) {
    FeedbackFormFacade form(api, theme);
    form.setWords(QStringLiteral("dark mode please"));
    EXPECT_EQ(form.hint(), QStringLiteral("What happened, and what did you expect?"));
    form.setType(QStringLiteral("idea"));
    EXPECT_EQ(form.hint(), QStringLiteral("What would make Kavru better for you?"));
    EXPECT_EQ(form.words(), QStringLiteral("dark mode please"));
    form.setType(QStringLiteral("nonsense"));
    EXPECT_EQ(form.type(), QStringLiteral("idea"));
    QSignalSpy sent(&form, &FeedbackFormFacade::sent);
    form.send();
    drain();
    ASSERT_EQ(api.sent.size(), 1u);
    EXPECT_EQ(api.sent[0].type, FeedbackType::idea);
    EXPECT_EQ(api.sent[0].origin.platform, QStringLiteral("macos"));
    EXPECT_EQ(api.sent[0].origin.appVersion, QStringLiteral("1.0.9"));
    EXPECT_EQ(sent.count(), 1);
}

TEST_F(FeedbackTest, AFailedSendRaisesItsLineAndKeepsTheForm) {
    api.fail = true;
    FeedbackFormFacade form(api, theme);
    form.setType(QStringLiteral("other"));
    form.setWords(QStringLiteral("hi"));
    QSignalSpy failed(&form, &FeedbackFormFacade::failed);
    form.send();
    drain();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(form.words(), QStringLiteral("hi"));
    EXPECT_EQ(form.type(), QStringLiteral("other"));
    EXPECT_TRUE(form.canSend());
}

}  // namespace
}  // namespace kavru::forwarding
