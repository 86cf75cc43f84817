#pragma once

// The media views' texts in both languages, as views read them
// ("MediaViewsTexts"), and the pairs the facades word with values.

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::media_views {

inline constexpr std::array kMediaViewsTexts{
    NamedText{"discard", {"Discard", "Vazgeç"}},
    NamedText{"communityNotice", {"Photos sent here are encrypted.", "Buraya gönderilen fotoğraflar şifrelenir."}},
    NamedText{"addCaption", {"Add a caption", "Açıklama ekle"}},
    NamedText{"send", {"Send", "Gönder"}},
    NamedText{"saveAs", {"Save as…", "Farklı kaydet…"}},
    NamedText{"showInFolder", {"Show in folder", "Klasörde göster"}},
    NamedText{"open", {"Open", "Aç"}},
    NamedText{"back", {"Back", "Geri"}},
    NamedText{"unplayable", {"This video can't be played on this device.", "Bu video bu cihazda oynatılamıyor."}},
    NamedText{"unreadablePhoto", {"This photo can't be shown.", "Bu fotoğraf gösterilemiyor."}},
    NamedText{"play", {"Play", "Oynat"}},
    NamedText{"pause", {"Pause", "Duraklat"}},
    NamedText{"seek", {"Position", "Konum"}},
};

// "{position} of {count}, {name}" / "{position}/{count}, {name}".
inline QString thumbLabel(const AppLocalizations& texts, int position, int count, const QString& name) {
    static constexpr TextPair kOf{" of ", "/"};
    return QString::number(position) + kOf.pick(texts) + QString::number(count) + QStringLiteral(", ") + name;
}

}  // namespace kavru::media_views
