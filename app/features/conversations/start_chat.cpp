#include "features/conversations/start_chat.h"

#include "base/async/guarded.h"
#include "core/sync/picture_directory.h"
#include "core/network/api_exception.h"
#include "core/network/refusal_texts.h"
#include "l10n/app_localizations.h"

#include <QRegularExpression>

namespace kavru::conversations {

namespace {

constexpr TextPair kEnterUsername{"Enter a username.", "Bir kullanıcı adı gir."};
constexpr TextPair kBot{"Bots can't be in direct chats or groups.",
                        "Botlar birebir sohbetlere veya gruplara katılamaz."};
constexpr TextPair kNoSuchUser{"No user with that username.", "Bu kullanıcı adına sahip kimse yok."};
constexpr TextPair kLookupFailed{"Lookup failed.", "Arama başarısız oldu."};
constexpr TextPair kCouldNotStart{"Couldn't start the chat.", "Sohbet başlatılamadı."};

bool inFlow(const QString& location, const QStringList& flowLocations) {
    for (const QString& flow : flowLocations) {
        if (flow.endsWith(u'/') ? location.startsWith(flow) : location == flow) return true;
    }
    return false;
}

}  // namespace

bool isValidParticipantUuid(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text.trimmed()).hasMatch();
}

QString startChatErrorText(StartChatError error, const AppLocalizations& texts) {
    switch (error) {
    case StartChatError::none:
        return {};
    case StartChatError::enterUsername:
        return kEnterUsername.pick(texts);
    case StartChatError::bot:
        return kBot.pick(texts);
    case StartChatError::noSuchUser:
        return kNoSuchUser.pick(texts);
    case StartChatError::lookupFailed:
        return kLookupFailed.pick(texts);
    }
    return {};
}

QCoro::Task<void> StartChatCubit::submit(QString text) {
    if (state().busy) co_return;
    const auto guard = lifetime_.guard();
    const QString trimmed = text.trimmed();
    StartChatState next = state();
    if (trimmed.isEmpty()) {
        next.error = StartChatError::enterUsername;
        emitState(next);
        co_return;
    }
    if (isValidParticipantUuid(trimmed)) {
        next.error = StartChatError::none;
        next.resolvedUserId = trimmed.toLower();
        ++next.resolution;
        emitState(next);
        co_return;
    }
    next.error = StartChatError::none;
    next.busy = true;
    emitState(next);

    StartChatError error = StartChatError::none;
    std::optional<kavru::UserProfile> found;
    try {
        auto finding = users_.findByUsername(trimmed);
        found = co_await guarded(guard, std::move(finding));
    } catch (const OwnerGone&) {
        throw;
    } catch (const ApiException& e) {
        error = e.status() == 404 ? StartChatError::noSuchUser : StartChatError::lookupFailed;
    } catch (...) {
        error = StartChatError::lookupFailed;
    }
    if (found && found->isBot) {
        error = StartChatError::bot;
        found.reset();
    }
    if (found) {
        try {
            auto recording = users_.recordUserStamp(found->userId, found->avatar);
            co_await guarded(guard, std::move(recording));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            error = StartChatError::lookupFailed;
            found.reset();
        }
    }
    next = state();
    next.busy = false;
    next.error = error;
    if (found) {
        next.resolvedUserId = found->userId;
        ++next.resolution;
    }
    emitState(next);
}

QString newChatFailureText(const std::exception_ptr& failure, const AppLocalizations& texts) {
    if (std::optional<QString> line = requestFailureLine(texts, failure)) return *line;
    return kCouldNotStart.pick(texts);
}

QStringList startChatFlowLocations() {
    return {QStringLiteral("/chat/start"), QStringLiteral("/chat/new/")};
}

void openCreatedConversation(ConversationNavigation& navigation, const QString& conversationId,
                             const QStringList& flowLocations) {
    while (inFlow(navigation.topLocation(), flowLocations)) {
        if (!navigation.pop()) {
            navigation.go(QStringLiteral("/home"));
            break;
        }
    }
    navigation.push(QStringLiteral("/chat/") + conversationId);
}

}  // namespace kavru::conversations
