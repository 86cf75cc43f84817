#include "shared/thread/sender_labels.h"

#include "core/storage/queries.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace kavru::thread::test {
namespace {

using storage::Message;

Message senderRow(const QString& sender, int64_t status, int64_t type = 0) {
    Message m;
    m.id = QStringLiteral("m1");
    m.conversationId = QStringLiteral("c1");
    m.senderId = sender;
    m.content = QStringLiteral("hello");
    m.msgType = type;
    m.status = status;
    m.createdAt = storage::fromEpochMs(1'700'000'000'000);
    return m;
}

TEST(SenderLabels, MemberListsReadOnlyTheirStringItems) {
    struct Case {
        std::optional<QString> json;
        QStringList ids;
    };
    const std::vector<Case> cases{
        {std::nullopt, {}},
        {QStringLiteral("  "), {}},
        {QStringLiteral("not json"), {}},
        {QStringLiteral("{\"a\":1}"), {}},
        {QStringLiteral("[\"a\", 3, null, \"b\", \"a\"]"), {"a", "b", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(memberIdsOf(c.json), c.ids) << c.json.value_or("(none)").toStdString();
    EXPECT_EQ(labelCandidates({"a", "", "me", "b", "a"}, QStringLiteral("me")), (QStringList{"a", "b"}));
}

TEST(SenderLabels, LabelsComeFromNamesAndDeletedSendersAreAskedOnce) {
    std::map<QString, storage::FaceNames> rows;
    rows["a"] = storage::FaceNames{false, QStringLiteral("  Ada "), QStringLiteral("ada")};
    rows["b"] = storage::FaceNames{false, QString(), QStringLiteral("bob")};
    rows["c"] = storage::FaceNames{true, std::nullopt, std::nullopt};
    SenderLabels labels;
    labels.setLabels(labelsFrom(rows));
    EXPECT_EQ(labels.labels().size(), 2);
    EXPECT_EQ(labels.nameOf("a", true, std::nullopt), QStringLiteral("Ada"));
    EXPECT_EQ(labels.nameOf("b", true, std::nullopt), QStringLiteral("bob"));
    EXPECT_EQ(labels.nameOf("z", true, QStringLiteral("Peer")), std::nullopt);
    EXPECT_EQ(labels.nameOf("z", false, QStringLiteral("Peer")), QStringLiteral("Peer"));

    AppLocalizationsEn en;
    AppLocalizationsTr tr;
    std::vector<Message> thread{senderRow("me", 2), senderRow("a", 2), senderRow("c", 2),
                                senderRow("d", 2),  senderRow("c", 2), senderRow("x", 2, 100)};
    labels.setPending(true);
    EXPECT_TRUE(labels.takeUnasked(thread, QStringLiteral("me")).isEmpty());
    labels.setPending(false);
    EXPECT_EQ(labels.takeUnasked(thread, QStringLiteral("me")), (QStringList{"c", "d"}));
    EXPECT_TRUE(labels.takeUnasked(thread, QStringLiteral("me")).isEmpty());
    EXPECT_EQ(labels.groupSenderLabel("c", en), std::nullopt);
    EXPECT_TRUE(labels.markDeleted(rows));
    EXPECT_FALSE(labels.markDeleted(rows));
    EXPECT_EQ(labels.groupSenderLabel("c", en), QStringLiteral("Deleted account"));
    EXPECT_EQ(labels.groupSenderLabel("c", tr), QStringLiteral("Silinmiş hesap"));
    EXPECT_EQ(labels.groupSenderLabel("a", en), QStringLiteral("Ada"));
}

}  // namespace
}  // namespace kavru::thread::test
