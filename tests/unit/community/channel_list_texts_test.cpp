/*
 * Pins the English and Turkish wording of texts for the channel list, the notification levels and
 * the channel exceptions. One table holds both languages, and a single loop picks each text with
 * both localizations, so a text changed in one language alone still fails.
 */
#include "core/community/channel_list_texts.h"

#include <gtest/gtest.h>

namespace kavru::community {
namespace {

TEST(ChannelListTexts, ListLevelsAndExceptionsInBothLanguages) {
    struct Case {
        const TextPair& text;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {kChannelPlaceholderLine, "Messages arrive here soon.", "Mesajlar yakında burada olacak."},
        {kNotificationsLabel, "Notifications", "Bildirimler"},
        {kLevelHeading, "Notify me about", "Bana bildir"},
        {kLevelLoading, "Loading…", "Yükleniyor…"},
        {kLevelLoadFailed, "Couldn't load. Try again", "Yüklenemedi. Tekrar dene"},
        {kLevelSaveFailed, "Couldn't save. Try again.", "Kaydedilemedi. Tekrar dene."},
        {kNewVoiceChannelTitle, "New voice channel", "Yeni ses kanalı"},
        {kOverridesLoadFailed, "Couldn't load this.", "Bu yüklenemedi."},
        {kOverridesRetry, "Retry", "Tekrar dene"},
        {kOverrideFormSubtitle, "Channel exception", "Kanal istisnası"},
        {kOverrideFormSave, "Save", "Kaydet"},
    };
    const auto& en = lookupAppLocalizations(u"en");
    const auto& tr = lookupAppLocalizations(u"tr");
    for (const auto& c : cases) {
        // The loop runs many rows through the same two checks, so the English text is added to the
        // trace to show which row failed.
        SCOPED_TRACE(c.en);
        EXPECT_EQ(c.text.pick(en), QString::fromUtf8(c.en));
        EXPECT_EQ(c.text.pick(tr), QString::fromUtf8(c.tr));
    }
}

}  // namespace
}  // namespace kavru::community
