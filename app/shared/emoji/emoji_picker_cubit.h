#pragma once

// The emoji picker's holder. It takes the catalogue from the process-wide
// slot or loads it, follows the preference service's recent emoji and tone
// (a tone of its own when there is no service), and answers keys, tones
// and picks.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "shared/emoji/emoji_picker_state.h"

namespace kavru::emoji {

struct PickerKeyOutcome {
    bool consumed = false;
    std::optional<QString> picked;  // Enter picked this emoji
    std::optional<int> revealRow;   // an arrow moved to this row
};

class EmojiPickerCubit final : public Cubit<EmojiPickerState> {
public:
    // `prefs` may be null: then the tone lasts for this picker and nothing
    // is recorded as used.
    EmojiPickerCubit(EmojiCatalogueStore& store, EmojiPrefsService* prefs);

    void setGeometry(double bodyWidth, bool compact);
    void setLanguage(const QString& language);
    void setQuery(const QString& query);
    void setActive(int index);
    void setActiveSection(std::optional<QString> section);
    void toggleToneRow();
    void chooseTone(SkinTone tone);
    // Qt key, auto-repeat, input-method composition in progress.
    PickerKeyOutcome key(int qtKey, bool repeat, bool composing);
    // Records the entry's default form as used; answers it in the tone.
    QString pick(int index);

private:
    void onClose() override;
    QCoro::Task<> loadCatalogue();
    QCoro::Task<> storeTone(SkinTone tone);
    void relayout(EmojiPickerState next);
    std::vector<EmojiSection> sectionsOf(const EmojiPickerState& s) const;

    EmojiCatalogueStore& store_;
    EmojiPrefsService* prefs_;
    SubscriptionBag subscriptions_;
    Lifetime lifetime_;
};

}  // namespace kavru::emoji
