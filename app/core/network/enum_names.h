#pragma once

#include "core/network/bot_models.h"
#include "core/network/channel_api.h"
#include "core/network/conversation_api.h"
#include "core/network/server_api.h"

#include <QString>

// The text forms of the API enumerations: the type name, a dot and the value
// name ("ChannelKind.text"), as logs and tests print them.
namespace kavru {

QString toString(ServerRole v);
QString toString(OverrideTarget v);
QString toString(OverrideSetting v);
QString toString(ChannelMessageKind v);
QString toString(NotificationLevel v);
QString toString(CommandBotState v);
QString toString(BlankKind v);
QString toString(BotAddState v);
QString toString(AvatarFetchStatus v);
QString toString(FeedbackType v);

}  // namespace kavru
