#include "features/chat/chat_verbs.h"

#include "core/storage/queries.h"
#include "l10n/app_localizations.h"
#include "proto/chat.pb.h"

#include <gtest/gtest.h>

namespace kavru::chat::test {
namespace {

using storage::Message;

Message row(const QString& sender, int64_t status, int64_t type = 0) {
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

storage::Blob attachment(bool committed) {
    chat::v1::Attachment a;
    a.set_filename("a.png");
    if (committed) a.set_storagekey("key-1");
    const std::string bytes = a.SerializeAsString();
    return storage::Blob(bytes.begin(), bytes.end());
}

// The menu as its verb names, in menu order, and the hover glyphs.
QString menuOf(const OfferedVerbs& offered) {
    const auto actions = MessageActions::of(offered);
    QStringList names;
    for (const auto verb : actions.menu) names << QString::fromLatin1(messageVerbInfo(verb).key);
    QStringList glyphs;
    for (const auto verb : actions.glyphs) glyphs << QString::fromLatin1(messageVerbInfo(verb).key);
    return names.join(',') + QStringLiteral(" | ") + glyphs.join(',');
}

TEST(ChatVerbs, EachMessageStateOffersItsVerbs) {
    const ChatParty direct{QStringLiteral("me"), false, false, false, false};
    ChatParty blocked = direct;
    blocked.peerBlocked = true;
    ChatParty deleted = direct;
    deleted.peerDeleted = true;
    const ChatParty admin{QStringLiteral("me"), true, true, false, false};
    const ChatParty member{QStringLiteral("me"), true, false, false, false};
    const ChatParty unknownSelf{std::nullopt, false, false, false, false};
    const VerbFacts plain{true, false, true};

    Message uploading = row(QStringLiteral("me"), 0);
    uploading.attachment = attachment(false);
    Message uploaded = row(QStringLiteral("me"), 0);
    uploaded.attachment = attachment(true);
    Message failed = row(QStringLiteral("me"), 4);
    Message gone = row(QStringLiteral("peer"), 2);
    gone.deletedBy = storage::MessageDeletedBy::author;
    Message forwarded = row(QStringLiteral("me"), 2);
    forwarded.forwarded = true;
    Message unreadable = row(QStringLiteral("peer"), 2);
    unreadable.unreadable = true;

    struct Case {
        const char* name;
        Message message;
        ChatParty party;
        VerbFacts facts;
        QString menu;
    };
    const std::vector<Case> cases{
        {"peer's delivered", row("peer", 2), direct, plain,
         "message-menu-reply,message-menu-copy,message-menu-forward,message-menu-report | "
         "message-menu-react,message-menu-reply"},
        {"own delivered", row("me", 2), direct, plain,
         "message-menu-reply,message-menu-copy,message-menu-edit,message-menu-forward,message-menu-delete | "
         "message-menu-react,message-menu-reply"},
        {"peer blocked", row("peer", 2), blocked, plain,
         "message-menu-copy,message-menu-forward,message-menu-report | message-menu-copy,message-menu-forward"},
        {"own, peer deleted", row("me", 2), deleted, plain,
         "message-menu-copy,message-menu-forward,message-menu-delete | message-menu-copy,message-menu-forward"},
        {"own sending", row("me", 0), direct, plain,
         "message-menu-copy,message-menu-forward | message-menu-copy,message-menu-forward"},
        {"own uploading", uploading, direct, VerbFacts{false, false, true},
         "message-menu-copy,message-menu-cancel-upload | message-menu-copy"},
        {"own upload committed", uploaded, direct, plain,
         "message-menu-copy,message-menu-forward | message-menu-copy,message-menu-forward"},
        {"own failed", failed, direct, plain,
         "message-menu-copy,message-menu-forward,message-menu-retry | message-menu-copy,message-menu-forward"},
        {"own failed, peer blocked", failed, blocked, plain,
         "message-menu-copy,message-menu-forward | message-menu-copy,message-menu-forward"},
        {"group admin, other's", row("other", 2), admin, plain,
         "message-menu-reply,message-menu-copy,message-menu-forward,message-menu-report,message-menu-delete | "
         "message-menu-react,message-menu-reply"},
        {"group member, other's", row("other", 2), member, plain,
         "message-menu-reply,message-menu-copy,message-menu-forward,message-menu-report | "
         "message-menu-react,message-menu-reply"},
        {"forwarded own", forwarded, direct, plain,
         "message-menu-reply,message-menu-copy,message-menu-forward,message-menu-delete | "
         "message-menu-react,message-menu-reply"},
        {"source gone", row("peer", 2), direct, VerbFacts{true, true, true},
         "message-menu-reply,message-menu-copy,message-menu-report | message-menu-react,message-menu-reply"},
        {"no report service", row("peer", 2), direct, VerbFacts{true, false, false},
         "message-menu-reply,message-menu-copy,message-menu-forward | message-menu-react,message-menu-reply"},
        {"own id unknown", row("peer", 2), unknownSelf, plain,
         "message-menu-reply,message-menu-copy,message-menu-forward | message-menu-react,message-menu-reply"},
        {"unreadable", unreadable, direct, VerbFacts{false, false, true}, "message-menu-report | "},
        {"deleted", gone, admin, plain, " | "},
        {"system row", row("peer", 2, 100), admin, plain, " | "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuOf(chatVerbs(c.message, c.party, c.facts)).toStdString(), c.menu.toStdString()) << c.name;
}

TEST(ChatVerbs, NewReactionsNeedAWritablePeerAndADeliveredReadableMessage) {
    const ChatParty direct{QStringLiteral("me"), false, false, false, false};
    ChatParty blocked = direct;
    blocked.peerBlocked = true;
    Message unreadable = row(QStringLiteral("peer"), 2);
    unreadable.unreadable = true;
    EXPECT_TRUE(reactionsAddable(row("peer", 2), direct));
    EXPECT_FALSE(reactionsAddable(row("peer", 2), blocked));
    EXPECT_FALSE(reactionsAddable(row("me", 0), direct));
    EXPECT_FALSE(reactionsAddable(row("me", 4), direct));
    EXPECT_FALSE(reactionsAddable(unreadable, direct));
    EXPECT_FALSE(reactionsAddable(row("peer", 2, 101), direct));
}

TEST(ChatVerbs, OwnMessagesCountTheUploadsAheadOfThem) {
    const ChatParty party{QStringLiteral("me"), false, false, false, false};
    auto upload = [](const char* sender, int64_t status) {
        Message m = row(QString::fromLatin1(sender), status);
        m.attachment = attachment(false);
        return m;
    };
    const std::vector<Message> thread{upload("me", 0), row("me", 0),    upload("peer", 0),
                                      upload("me", 0), upload("me", 2), upload("me", 0)};
    EXPECT_EQ(uploadsAhead(thread, party), (std::vector<int>{0, 1, 0, 1, 2, 2}));
}

}  // namespace
}  // namespace kavru::chat::test
