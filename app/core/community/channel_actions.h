#pragma once

// The channel actions of a server: creating a text or voice channel,
// renaming one, deleting one after a confirmation and moving one a place up
// or down within its kind. They own the dialogs' words; the call, the sync
// afterwards and the failure line belong to the channel list.

#include "base/state/state_holder.h"
#include "core/community/server_channels_state.h"
#include "l10n/app_localizations.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kavru::community {

class ServerChannelsBloc;
// The channel list's holder as the actions use it: they only add requests.
using ServerChannelsRequests = Bloc<ServerChannelsState, ServerChannelsEvent>;

QString lostChannelLine(const AppLocalizations& texts);
QString noSendMessagesLine(const AppLocalizations& texts);

// The single-field name form.
struct ChannelNameForm {
    QString title;
    QString fieldLabel;
    QString confirmLabel;
    QString initial;
    bool operator==(const ChannelNameForm&) const = default;
};

// A delete confirmation; with `typedName` the confirm control waits for
// that name to be typed.
struct ChannelDeleteConfirm {
    QString title;
    QString message;
    QString confirmLabel;
    std::optional<QString> typedName;
    bool operator==(const ChannelDeleteConfirm&) const = default;
};

// The dialogs of the design system as the actions use them.
class ChannelDialogs {
public:
    virtual ~ChannelDialogs() = default;
    // The text the form was saved with, or none when dismissed.
    virtual QCoro::Task<std::optional<QString>> askName(ChannelNameForm form) = 0;
    // Whether the user confirmed.
    virtual QCoro::Task<bool> confirm(ChannelDeleteConfirm dialog) = 0;
};

// Whether the name form may be saved with the text.
bool channelNameSavable(const QString& text);
// Whether the typed text confirms deleting the channel named `name`.
bool typedNameConfirms(const QString& typed, const QString& name);
// The extra paragraph of a delete confirmation for the people in the
// channel's voice room: empty below 1.
QString voiceDeleteWarning(const AppLocalizations& texts, int64_t people);
ChannelDeleteConfirm deleteChannelConfirm(const AppLocalizations& texts, const ServerChannelRow& row, int64_t people);
// Every channel id after moving `row` by `step` places within its kind,
// text first, then secret, then voice; none when the move is not possible.
std::optional<QStringList> reorderedChannelIds(const std::vector<ServerChannelRow>& rows, const ServerChannelRow& row,
                                               int step);

// The trimmed name, or none when the form was dismissed.
QCoro::Task<std::optional<QString>> askChannelName(ChannelDialogs& dialogs, const AppLocalizations& texts,
                                                   QString title, QString initial = {});
// For a text or a voice channel.
QCoro::Task<void> createChannel(ChannelDialogs& dialogs, const AppLocalizations& texts, ServerChannelsRequests& bloc,
                                ChannelKind kind);
// The name is sent even when it is unchanged.
QCoro::Task<void> renameChannel(ChannelDialogs& dialogs, const AppLocalizations& texts, ServerChannelsRequests& bloc,
                                ServerChannelRow row);
// `people`: those in the channel's voice room (0 for other kinds).
QCoro::Task<void> deleteChannel(ChannelDialogs& dialogs, const AppLocalizations& texts, ServerChannelsRequests& bloc,
                                ServerChannelRow row, int64_t people);

}  // namespace kavru::community
