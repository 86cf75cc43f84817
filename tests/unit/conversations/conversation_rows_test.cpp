#include "features/conversations/conversation_list_screen.h"
#include "features/conversations/conversation_rows.h"
#include "features/conversations/conversation_verbs.h"
#include "l10n/app_localizations.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <vector>

namespace kavru::conversations::test {
namespace {

const AppLocalizations& en() {
    return lookupAppLocalizations(u"en");
}
const AppLocalizations& tr() {
    return lookupAppLocalizations(u"tr");
}

ConversationListRow groupRow(std::optional<int64_t> members, QString preview) {
    ConversationListRow row;
    row.id = "g";
    row.convType = "group";
    row.memberCount = members;
    row.preview = std::move(preview);
    return row;
}

QString bracketed(const QString& content, const AppLocalizations&) {
    return "[" + content + "]";
}

TEST(ConversationRows, SubtitlesPutTheMemberCountFirstAndWordDeletedAndNoticeRows) {
    struct Case {
        const char* what;
        ConversationListRow row;
        const AppLocalizations& texts;
        QString expected;
    };
    ConversationListRow byAuthor = groupRow(2, "old text");
    byAuthor.convType = "direct";
    byAuthor.deletedBy = storage::MessageDeletedBy::author;
    ConversationListRow byAdmin = groupRow(5, "old text");
    byAdmin.deletedBy = storage::MessageDeletedBy::moderator;
    ConversationListRow notice = groupRow(std::nullopt, "raw");
    notice.convType = "direct";
    notice.isNotice = true;
    const Case cases[] = {
        {"group, no preview", groupRow(3, ""), en(), "3 members"},
        {"one member: no singular", groupRow(1, ""), en(), "1 members"},
        {"group with preview", groupRow(3, "hi"), en(), "3 members · hi"},
        {"no count counts 0", groupRow(std::nullopt, ""), tr(), "0 üye"},
        {"author deleted", byAuthor, en(), "This message was deleted"},
        {"admin removed, Turkish", byAdmin, tr(), "5 üye · Bir yönetici tarafından kaldırıldı"},
        {"system row", notice, en(), "[raw]"},
    };
    for (const Case& c : cases) EXPECT_EQ(rowSubtitleIn(c.row, c.texts, bracketed), c.expected) << c.what;
}

TEST(ConversationRows, UntitledGroupsAreCalledGroup) {
    EXPECT_EQ(rowTitleIn(groupRow(2, ""), en()), "Group");
    EXPECT_EQ(rowTitleIn(groupRow(2, ""), tr()), "Grup");
    ConversationListRow direct;
    direct.convType = "direct";
    EXPECT_EQ(rowTitleIn(direct, en()), "");
}

TEST(ConversationRows, TimeLabelIsTheClockTodayAndMonthDayBefore) {
    const QDateTime now(QDate(2026, 3, 14), QTime(10, 0), Qt::LocalTime);
    const QDateTime today(QDate(2026, 3, 14), QTime(8, 5), Qt::LocalTime);
    const QDateTime lastNight(QDate(2026, 3, 13), QTime(23, 59), Qt::LocalTime);
    EXPECT_EQ(conversationTimeLabel(std::nullopt, now, "en", false), "");
    EXPECT_EQ(conversationTimeLabel(today, now, "en", true), "08:05");
    EXPECT_EQ(conversationTimeLabel(today, now, "en", false), QString::fromUtf8("8:05\u202fAM"));
    EXPECT_EQ(conversationTimeLabel(lastNight, now, "en", false), "3/13");
    EXPECT_EQ(conversationTimeLabel(lastNight, now, "tr", true), "13/3");
}

// One list's labels share what they formatted: a row of another minute
// today or of another day must still get its own label.
TEST(ConversationRows, TimeLabelsOfAListMatchEachRowsOwnLabel) {
    const QDateTime now(QDate(2026, 3, 14), QTime(10, 0), Qt::LocalTime);
    const std::vector<std::optional<QDateTime>> times = {
        QDateTime(QDate(2026, 3, 14), QTime(8, 5, 10), Qt::LocalTime),
        QDateTime(QDate(2026, 3, 14), QTime(8, 5, 50), Qt::LocalTime),
        QDateTime(QDate(2026, 3, 14), QTime(8, 6), Qt::LocalTime),
        QDateTime(QDate(2026, 3, 14), QTime(20, 5), Qt::LocalTime),
        std::nullopt,
        QDateTime(QDate(2026, 3, 13), QTime(23, 59), Qt::LocalTime),
        QDateTime(QDate(2026, 3, 13), QTime(8, 5), Qt::LocalTime),
        QDateTime(QDate(2026, 2, 13), QTime(8, 5), Qt::LocalTime),
        QDateTime(QDate(2025, 3, 14), QTime(8, 5), Qt::LocalTime),
        QDateTime(QDate(2026, 3, 14), QTime(8, 5, 10), Qt::LocalTime),
    };
    for (const char* locale : {"en", "tr"}) {
        for (const bool use24Hour : {false, true}) {
            ConversationTimeLabels list(now, QString::fromLatin1(locale), use24Hour, QTimeZone::systemTimeZone());
            QStringList shown;
            for (const auto& at : times) {
                const QString label = list.labelOf(at);
                EXPECT_EQ(label, ConversationTimeLabels(now, QString::fromLatin1(locale), use24Hour).labelOf(at))
                    << locale << (use24Hour ? " 24h " : " 12h ") << (at ? qPrintable(at->toString()) : "none");
                shown << label;
            }
            // The rows do reach distinct minutes and days.
            EXPECT_NE(shown[0], shown[2]);
            EXPECT_NE(shown[5], shown[7]);
        }
    }
}

TEST(ConversationVerbsRules, VerbsFollowTheKindAndThePeer) {
    struct Case {
        const char* what;
        bool group;
        QString peer;
        PeerFacts facts;
        std::vector<ConversationVerb> expected;
    };
    using V = ConversationVerb;
    const Case cases[] = {
        {"group", true, "", {false, false}, {V::groupInfo}},
        {"direct", false, "u", {false, false}, {V::viewProfile, V::call, V::block}},
        {"blocked peer: no call, still the (un)block verb", false, "u", {false, true}, {V::viewProfile, V::block}},
        {"deleted peer: the profile only", false, "u", {true, false}, {V::viewProfile}},
        {"no peer id", false, "", {false, false}, {V::viewProfile, V::call}},
    };
    for (const Case& c : cases) EXPECT_EQ(conversationVerbs(c.group, c.peer, c.facts), c.expected) << c.what;
    EXPECT_FALSE(offersCallButtons(false, {true, false}));
    EXPECT_FALSE(offersCallButtons(false, {false, true}));
    EXPECT_FALSE(offersCallButtons(true, {}));
    EXPECT_TRUE(offersCallButtons(false, {}));
}

TEST(ConversationVerbsRules, HeaderHeightsAndSubtitles) {
    EXPECT_EQ(conversationHeaderHeight(true, true, std::nullopt), 48);
    EXPECT_EQ(conversationHeaderHeight(true, false, std::nullopt), 48);
    EXPECT_EQ(conversationHeaderHeight(false, true, std::nullopt), 56);
    EXPECT_EQ(conversationHeaderHeight(false, true, 3), 64);
    EXPECT_EQ(conversationHeaderHeight(false, false, std::nullopt), 64) << "a non-friend still reserves the line";
    EXPECT_EQ(conversationHeaderSubtitle(true, 1, "", en()), "1 members");
    EXPECT_EQ(conversationHeaderSubtitle(true, std::nullopt, "", en()), "");
    EXPECT_EQ(conversationHeaderSubtitle(false, std::nullopt, "Online", en()), "Online");
}

// The name a block is confirmed under: the known display name, else "@" and
// the known username, else the id's short label.
TEST(ConversationVerbsRules, BlockLabels) {
    struct Case {
        std::optional<QString> name;
        std::optional<QString> handle;
        QString expected;
    };
    const Case cases[] = {
        {QString("  Ann "), QString("ann"), "Ann"},
        {std::nullopt, QString("ann"), "@ann"},
        {QString("  "), QString(" ann "), "@ann"},
        {QString("ann"), QString("ann"),
         "@ann"},  // the directory's name for someone without a display name     {std::nullopt, QString(""), "user 01234567"},
        {std::nullopt, std::nullopt, "user 01234567"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blockLabelFor(c.name, c.handle, "0123456789"), c.expected)
            << c.name.value_or("-").toStdString() << " / " << c.handle.value_or("-").toStdString();
}

}  // namespace
}  // namespace kavru::conversations::test
