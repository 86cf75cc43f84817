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
    return sendFailureReasonText(reason, l10n.isTurkish(), peer);
}

QString sendFailureReasonText(MessageSendFailureReason reason, bool tr, const std::optional<QString>& peer) {
    using R = MessageSendFailureReason;
    switch (reason) {
    case R::notSignedIn:
        return tr ? QStringLiteral("Oturum açık değil") : QStringLiteral("Not signed in");
    case R::conversationNotFound:
        return tr ? QStringLiteral("Sohbet bulunamadı") : QStringLiteral("Conversation not found");
    case R::groupMembersMissing:
        return tr ? QStringLiteral("Grup üyeleri yüklenmedi") : QStringLiteral("Group members not loaded");
    case R::noRecipients:
        return tr ? QStringLiteral("Alıcı yok") : QStringLiteral("No recipients");
    case R::messageTooLong:
        return tr ? QStringLiteral("Mesaj çok uzun") : QStringLiteral("Message too long");
    case R::attachmentFailed:
        return tr ? QStringLiteral("Bu fotoğraf gönderilemedi") : QStringLiteral("That photo could not be sent");
    case R::cancelled:
        return tr ? QStringLiteral("Yükleme iptal edildi") : QStringLiteral("Upload cancelled");
    case R::notChangeable:
        return tr ? QStringLiteral("Bu mesaj değiştirilemez") : QStringLiteral("This message can't be changed");
    case R::accountDeleted:
        return tr ? QStringLiteral("Bu hesap silindi.") : QStringLiteral("This account was deleted.");
    case R::noActiveDevice:
        if (peer) {
            return *peer + (tr ? QStringLiteral(" şu anda hiçbir cihazda oturum açmış değil.")
                               : QStringLiteral(" isn't signed in on any device right now."));
        }
        return tr ? QStringLiteral("Şu anda hiçbir cihazda oturum açmış değil.")
                  : QStringLiteral("They aren't signed in on any device right now.");
    case R::unknown:
        return tr ? QStringLiteral("Bu mesaj gönderilemedi.") : QStringLiteral("Couldn't send this message.");
    }
    return QString();
}

}  // namespace kavru::sync
