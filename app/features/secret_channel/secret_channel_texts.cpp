/*
 * Builds the two lines that need a count or a name filled in, in the language of the given texts.
 */
#include "features/secret_channel/secret_channel_texts.h"

namespace kavru::secret_channel {

namespace {
// Starts with its own separator because readerLine appends it straight to the count.
constexpr TextPair kEncrypted{" · End-to-end encrypted", " · Uçtan uca şifreli"};
constexpr TextPair kOwnerLine{"%1 owns this server and is always a reader here.",
                              "%1 bu sunucunun sahibi ve burada her zaman okuyucu."};
}  // namespace

QString readerLine(const AppLocalizations& texts, int count) {
    return kReaderCount.pick(texts, count) + kEncrypted.pick(texts);
}

QString ownerLine(const AppLocalizations& texts, const QString& owner) {
    return kOwnerLine.pick(texts).arg(owner);
}

}  // namespace kavru::secret_channel
