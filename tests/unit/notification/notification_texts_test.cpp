#include "core/notification/notification_texts.h"

#include <gtest/gtest.h>

namespace kavru::notification {
namespace {

TEST(NotificationTexts, ActionAndFallbackTextsInBothLanguages) {
    struct Case {
        const char* name;
        const TextPair& text;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {"reply", kReplyAction, "Reply", "Yanıtla"},
        {"send", kReplySend, "Send", "Gönder"},
        {"retry", kRetryAction, "Retry", "Tekrar dene"},
        {"could not send", kCouldNotSend, "Couldn't send", "Gönderilemedi"},
        {"you", kYou, "You", "Sen"},
        {"click to open", kClickToOpen, "Click to open Kavru", "Kavru'yu açmak için tıkla"},
    };
    const AppLocalizations& en = lookupAppLocalizations(u"en");
    const AppLocalizations& tr = lookupAppLocalizations(u"tr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text.pick(en), QString::fromUtf8(c.en));
        EXPECT_EQ(c.text.pick(tr), QString::fromUtf8(c.tr));
    }
}

}  // namespace
}  // namespace kavru::notification
