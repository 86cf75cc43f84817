// Send results: texts in both languages, size limits, failure composition.
#include "core/sync/outbound/send_result.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

using R = MessageSendFailureReason;

// Covers each listed reason without a peer name; the name matters only for the case checked after
// the loop. A new reason needs a row with both texts here.
TEST(MessageSendResult, ReasonTextsInBothLanguages) {
    struct Case {
        R reason;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {R::notSignedIn, "Not signed in", "Oturum açık değil"},
        {R::conversationNotFound, "Conversation not found", "Sohbet bulunamadı"},
        {R::groupMembersMissing, "Group members not loaded", "Grup üyeleri yüklenmedi"},
        {R::noRecipients, "No recipients", "Alıcı yok"},
        {R::messageTooLong, "Message too long", "Mesaj çok uzun"},
        {R::attachmentFailed, "That photo could not be sent", "Bu fotoğraf gönderilemedi"},
        {R::cancelled, "Upload cancelled", "Yükleme iptal edildi"},
        {R::notChangeable, "This message can't be changed", "Bu mesaj değiştirilemez"},
        {R::accountDeleted, "This account was deleted.", "Bu hesap silindi."},
        {R::noActiveDevice, "They aren't signed in on any device right now.",
         "Şu anda hiçbir cihazda oturum açmış değil."},
        {R::unknown, "Couldn't send this message.", "Bu mesaj gönderilemedi."},
    };
    const AppLocalizationsEn en;
    const AppLocalizationsTr tr;
    for (const auto& c : cases) {
        // Index 1 is the failure alternative of the result variant.
        EXPECT_EQ(failure(c.reason).index(), 1u);
        const auto f = std::get<MessageSendFailure>(failure(c.reason));
        // The expected texts go through fromUtf8 because the Turkish ones hold letters outside
        // ASCII.
        EXPECT_EQ(f.messageIn(en, std::nullopt), QString::fromUtf8(c.en));
        EXPECT_EQ(f.messageIn(tr, std::nullopt), QString::fromUtf8(c.tr));
    }
    // Built without any error: the reason alone selects the text, and a given name replaces the
    // general "They" wording.
    const MessageSendFailure noDevice{R::noActiveDevice, nullptr, nullptr};
    EXPECT_EQ(noDevice.messageIn(en, QString("Ada")), "Ada isn't signed in on any device right now.");
    EXPECT_EQ(noDevice.messageIn(tr, QString("Ada")),
              QString::fromUtf8("Ada şu anda hiçbir cihazda oturum açmış değil."));
}

// The text is chosen in steps: the attachment's own text, then the request line, then the text of
// the reason.
TEST(MessageSendResult, FailureTextsPreferAttachmentThenRequestLine) {
    const AppLocalizationsEn en;
    const auto attachmentError = std::make_exception_ptr(std::runtime_error("too big"));
    // An exception_ptr can only be examined by rethrowing it. The lambda captures nothing, which
    // is what lets the unary plus below turn it into a plain function pointer.
    const auto isAttachment = [](const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::runtime_error& r) {
            return std::string(r.what()) == "too big";
        } catch (...) {
            return false;
        }
    };
    // The predicate decides where the error is kept: a match goes to attachmentFailure and leaves
    // error empty, anything else the other way round.
    const auto withAttachment = MessageSendFailure::from(R::attachmentFailed, attachmentError, +isAttachment);
    EXPECT_TRUE(withAttachment.attachmentFailure);
    EXPECT_FALSE(withAttachment.error);
    // Both texts are offered, and the attachment's wins over the request line.
    EXPECT_EQ(withAttachment.messageIn(en, std::nullopt, QString("File too large"), QString("line")), "File too large");
    // A logic_error is not a runtime_error, so it ends in the catch-all branch and counts as an
    // ordinary error.
    const auto other =
        MessageSendFailure::from(R::unknown, std::make_exception_ptr(std::logic_error("x")), +isAttachment);
    EXPECT_FALSE(other.attachmentFailure);
    EXPECT_TRUE(other.error);
    EXPECT_EQ(other.messageIn(en, std::nullopt, std::nullopt, QString("No connection")), "No connection");
    EXPECT_EQ(other.messageIn(en, std::nullopt), "Couldn't send this message.");
    EXPECT_TRUE(succeeded(MessageSendSuccess{}));
    EXPECT_EQ(MessageSendResult(MessageSendSuccess{}), MessageSendResult(MessageSendSuccess{}));
}

// Pins the limit from both sides: 16246 is the largest size that fits, one more does not, and an
// empty payload does.
TEST(MessageSendResult, SenderKeyPayloadLimit) {
    EXPECT_TRUE(senderKeyPayloadFits(16246));
    EXPECT_FALSE(senderKeyPayloadFits(16247));
    EXPECT_TRUE(senderKeyPayloadFits(0));
}

}  // namespace
}  // namespace kavru::sync
