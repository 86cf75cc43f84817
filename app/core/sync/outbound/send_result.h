#pragma once

// What a send, a change or a forward answers: success, or a failure with a
// reason. Refusals are values, never exceptions.

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <variant>

namespace kavru {
class AppLocalizations;
}

namespace kavru::sync {

enum class MessageSendFailureReason {
    notSignedIn,
    conversationNotFound,
    groupMembersMissing,
    noRecipients,
    messageTooLong,
    attachmentFailed,
    cancelled,
    notChangeable,
    accountDeleted,
    noActiveDevice,
    unknown,
};

struct MessageSendSuccess {
    bool operator==(const MessageSendSuccess&) const = default;
};

struct MessageSendFailure {
    MessageSendFailureReason reason = MessageSendFailureReason::unknown;
    std::exception_ptr attachmentFailure;  // an attachment transfer failure, when there is one
    std::exception_ptr error;              // any other underlying error

    bool operator==(const MessageSendFailure&) const = default;

    // `isAttachmentFailure` tells the attachment transfer failures of the
    // media layer apart from every other error.
    static MessageSendFailure from(MessageSendFailureReason reason, std::exception_ptr error,
                                   bool (*isAttachmentFailure)(const std::exception_ptr&) = nullptr);

    // The user text: the attachment failure's own text when there is one,
    // else the request-failure line of the underlying error, else the
    // reason's text. The two lines are computed by their owners.
    QString messageIn(const AppLocalizations& l10n, const std::optional<QString>& peer,
                      const std::optional<QString>& attachmentFailureText = std::nullopt,
                      const std::optional<QString>& requestFailureLine = std::nullopt) const;
};

using MessageSendResult = std::variant<MessageSendSuccess, MessageSendFailure>;

inline bool succeeded(const MessageSendResult& r) {
    return std::holds_alternative<MessageSendSuccess>(r);
}
inline MessageSendResult failure(MessageSendFailureReason reason) {
    return MessageSendFailure{reason, nullptr, nullptr};
}

// The text of a reason alone.
QString sendFailureReasonText(MessageSendFailureReason reason, const AppLocalizations& texts,
                              const std::optional<QString>& peer);

// An addressing refusal while a send is prepared; every public operation
// turns it into a failure with its reason.
class AddressingFailure : public std::runtime_error {
public:
    explicit AddressingFailure(MessageSendFailureReason reason)
        : std::runtime_error("addressing refused"), reason_(reason) {}
    MessageSendFailureReason reason() const noexcept { return reason_; }

private:
    MessageSendFailureReason reason_;
};

// Sender-key ciphertexts add 138 bytes (header, tag, signature) and never
// exceed 16,384 bytes; direct payloads have no limit here.
inline constexpr size_t kSenderKeyOverhead = 138;
inline constexpr size_t kSenderKeyCiphertextLimit = 16384;
constexpr bool senderKeyPayloadFits(size_t payloadBytes) {
    return payloadBytes + kSenderKeyOverhead <= kSenderKeyCiphertextLimit;
}

}  // namespace kavru::sync
