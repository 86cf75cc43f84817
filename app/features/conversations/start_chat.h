#pragma once

// Starting a direct chat: the form that turns a username (or a user id)
// into a user id, the creation of the conversation with that user, and
// opening a conversation a flow has just created.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "core/conversation/user_lookup.h"
#include "core/network/user_api.h"
#include "features/conversations/conversations_ports.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace kavru {
class AppLocalizations;
}

namespace kavru::conversations {

// "^[0-9a-fA-F]{8}-…-[0-9a-fA-F]{12}$" on the trimmed text.
bool isValidParticipantUuid(const QString& text);

enum class StartChatError { none, enterUsername, bot, noSuchUser, lookupFailed };
QString startChatErrorText(StartChatError error, const AppLocalizations& texts);

struct StartChatState {
    StartChatError error = StartChatError::none;
    bool busy = false;
    // The user id the form resolved to; `resolution` rises with each.
    std::optional<QString> resolvedUserId;
    int resolution = 0;
    bool operator==(const StartChatState&) const = default;
};

class StartChatCubit final : public Cubit<StartChatState> {
public:
    explicit StartChatCubit(conversation::UserLookup& users) : Cubit(StartChatState{}), users_(users) {}

    // Does nothing while a lookup runs.
    QCoro::Task<void> submit(QString text);

private:
    void onClose() override { lifetime_.end(); }

    conversation::UserLookup& users_;
    Lifetime lifetime_;
};

// What creating the conversation with a user answered: its id, or the
// failure (its words come from the texts).
struct NewChatOutcome {
    std::optional<QString> conversationId;
    std::exception_ptr failure;
};

// The failure words of a creation: the service's refusal line, else
// "Couldn't start the chat.".
QString newChatFailureText(const std::exception_ptr& failure, const AppLocalizations& texts);

// The routes the start-chat flow pushes on a compact window.
QStringList startChatFlowLocations();

// Opens a conversation its flow has just created: pops the flow's own
// pages (locations equal to or under one of `flowLocations`, "/" ending a
// prefix), goes to "/home" when nothing is left to pop, then pushes
// "/chat/" + id (which on a wider window selects it in the workspace).
void openCreatedConversation(ConversationNavigation& navigation, const QString& conversationId,
                             const QStringList& flowLocations = startChatFlowLocations());

}  // namespace kavru::conversations
