#include "core/sync/outbound/send_result.h"

#include "l10n/app_localizations.h"

namespace kavru::sync {

MessageSendFailure MessageSendFailure::from(MessageSendFailureReason reason, std::exception_ptr error,
                                            bool (*isAttachmentFailure)(const std::exception_ptr&)) {
    MessageSendFailure f;
    f.reason = reason;
    if (error && isAttachmentFailure && isAttachmentFailure(error)) {
        f.attachmentFailure = error;
    } else {
        f.error = error;
    }
    return f;
}

QString MessageSendFailure::messageIn(const AppLocalizations& l10n, const std::optional<QString>& peer,
                                      const std::optional<QString>& attachmentFailureText,
                                      const std::optional<QString>& requestFailureLine) const {
    if (attachmentFailure && attachmentFailureText) return *attachmentFailureText;
    if (error && requestFailureLine) return *requestFailureLine;
    return sendFailureReasonText(reason, l10n, peer);
}

QString sendFailureReasonText(MessageSendFailureReason reason, const AppLocalizations& texts,
                              const std::optional<QString>& peer) {
    using R = MessageSendFailureReason;
    switch (reason) {
    case R::notSignedIn:
        return TextPair{"Not signed in", "Oturum açık değil"}.pick(texts);
    case R::conversationNotFound:
        return TextPair{"Conversation not found", "Sohbet bulunamadı"}.pick(texts);
    case R::groupMembersMissing:
        return TextPair{"Group members not loaded", "Grup üyeleri yüklenmedi"}.pick(texts);
    case R::noRecipients:
        return TextPair{"No recipients", "Alıcı yok"}.pick(texts);
    case R::messageTooLong:
        return TextPair{"Message too long", "Mesaj çok uzun"}.pick(texts);
    case R::attachmentFailed:
        return TextPair{"That photo could not be sent", "Bu fotoğraf gönderilemedi"}.pick(texts);
    case R::cancelled:
        return TextPair{"Upload cancelled", "Yükleme iptal edildi"}.pick(texts);
    case R::notChangeable:
        return TextPair{"This message can't be changed", "Bu mesaj değiştirilemez"}.pick(texts);
    case R::accountDeleted:
        return TextPair{"This account was deleted.", "Bu hesap silindi."}.pick(texts);
    case R::noActiveDevice:
        if (peer) {
            return *peer +
                   TextPair{" isn't signed in on any device right now.", " şu anda hiçbir cihazda oturum açmış değil."}
                       .pick(texts);
        }
        return TextPair{"They aren't signed in on any device right now.", "Şu anda hiçbir cihazda oturum açmış değil."}
            .pick(texts);
    case R::unknown:
        return TextPair{"Couldn't send this message.", "Bu mesaj gönderilemedi."}.pick(texts);
    }
    return QString();
}

}  // namespace kavru::sync
