/*
 * Builds the words and checks of the channel dialogs and turns their results into requests for the
 * channel list. Each action awaits a dialog, stops without a request when it is dismissed, and
 * otherwise adds one event to the bloc. Reordering is a plain calculation that returns the new id
 * order and sends nothing itself. The action coroutines hold the dialogs, texts and bloc by
 * reference, so these must stay alive until the dialog is answered.
 */
#include "core/community/channel_actions.h"

#include "core/community/channel_list_texts.h"
#include "core/community/server_channels_bloc.h"

#include <algorithm>
#include <utility>

namespace kavru::community {

QString lostChannelLine(const AppLocalizations& texts) {
    return kLostChannelLine.pick(texts);
}

QString noSendMessagesLine(const AppLocalizations& texts) {
    return kNoSendMessagesLine.pick(texts);
}

bool channelNameSavable(const QString& text) {
    return !text.trimmed().isEmpty();
}

// Blanks around the typed text are forgiven, but case is not: " general " confirms "general",
// "General" does not.
bool typedNameConfirms(const QString& typed, const QString& name) {
    return typed.trimmed() == name;
}

QString voiceDeleteWarning(const AppLocalizations& texts, int64_t people) {
    if (people < 1) return {};
    const QString sentence =
        people == 1 ? kVoiceDeleteOne.pick(texts) : kVoiceDeleteMany.pick(texts).arg(QString::number(people));
    // The blank line is part of the result, so the caller can append it directly, and an empty
    // warning adds no stray space.
    return QStringLiteral("\n\n") + sentence;
}

ChannelDeleteConfirm deleteChannelConfirm(const AppLocalizations& texts, const ServerChannelRow& row, int64_t people) {
    ChannelDeleteConfirm dialog{kDeleteChannelTitle.pick(texts), {}, kDeleteChannelConfirm.pick(texts), std::nullopt};
    // A secret channel must have its name typed and ignores `people`; other kinds get the voice
    // warning, which is empty for a count of 0.
    if (row.kind == ChannelKind::secret) {
        dialog.message = kDeleteSecretChannelMessage.pick(texts).arg(row.name);
        dialog.typedName = row.name;
    } else {
        dialog.message = kDeleteChannelMessage.pick(texts).arg(row.name) + voiceDeleteWarning(texts, people);
    }
    return dialog;
}

std::optional<QStringList> reorderedChannelIds(const std::vector<ServerChannelRow>& rows, const ServerChannelRow& row,
                                               int step) {
    std::vector<QString> text, voice, secret;
    for (const ServerChannelRow& r : rows) {
        (r.kind == ChannelKind::text ? text : r.kind == ChannelKind::voice ? voice : secret).push_back(r.id);
    }
    std::vector<QString>& group = row.kind == ChannelKind::text    ? text
                                  : row.kind == ChannelKind::voice ? voice
                                                                   : secret;
    const auto at = std::find(group.begin(), group.end(), row.id);
    if (at == group.end()) return std::nullopt;
    // Signed arithmetic, so moving the first row up gives -1 and is refused below instead of
    // wrapping to a huge index.
    const auto from = static_cast<int64_t>(at - group.begin());
    const int64_t to = from + step;
    if (to < 0 || to >= static_cast<int64_t>(group.size())) return std::nullopt;
    QString moved = std::move(*at);
    group.erase(at);
    // `to` is the final position, counted after the removal: in a, b, c, moving b by 1 leaves a, c
    // and inserts at 2, giving a, c, b.
    group.insert(group.begin() + to, std::move(moved));
    QStringList ids;
    // The groups are joined in this fixed order, however the kinds were mixed in `rows`.
    for (const auto* part : {&text, &secret, &voice}) {
        for (const QString& id : *part) ids << id;
    }
    return ids;
}

QCoro::Task<std::optional<QString>> askChannelName(ChannelDialogs& dialogs, const AppLocalizations& texts,
                                                   QString title, QString initial) {
    ChannelNameForm form{std::move(title), kChannelNameLabel.pick(texts), kChannelNameSave.pick(texts),
                         std::move(initial)};
    const std::optional<QString> entered = co_await dialogs.askName(std::move(form));
    // A blank name counts as a dismissal, even if the dialog let it through.
    if (!entered || !channelNameSavable(*entered)) co_return std::nullopt;
    co_return entered->trimmed();
}

QCoro::Task<void> createChannel(ChannelDialogs& dialogs, const AppLocalizations& texts, ServerChannelsRequests& bloc,
                                ChannelKind kind) {
    // Any kind but voice gets the text title, while the request carries `kind` unchanged.
    const TextPair& title = kind == ChannelKind::voice ? kNewVoiceChannelTitle : kNewTextChannelTitle;
    const std::optional<QString> name = co_await askChannelName(dialogs, texts, title.pick(texts));
    if (!name) co_return;
    bloc.add(ServerChannelCreateRequested{kind, *name, {}});
}

// `row` is taken by value because its id is needed after the dialog, when the caller's list may
// have changed.
QCoro::Task<void> renameChannel(ChannelDialogs& dialogs, const AppLocalizations& texts, ServerChannelsRequests& bloc,
                                ServerChannelRow row) {
    const std::optional<QString> name =
        co_await askChannelName(dialogs, texts, kRenameChannelTitle.pick(texts), row.name);
    if (!name) co_return;
    bloc.add(ServerChannelRenameRequested{row.id, *name});
}

QCoro::Task<void> deleteChannel(ChannelDialogs& dialogs, const AppLocalizations& texts, ServerChannelsRequests& bloc,
                                ServerChannelRow row, int64_t people) {
    // Only the returned bool is looked at, so the dialog has to hold back its confirmation until
    // `typedName` matches. The people count is fixed when the dialog opens.
    const bool confirmed = co_await dialogs.confirm(deleteChannelConfirm(texts, row, people));
    if (!confirmed) co_return;
    bloc.add(ServerChannelDeleteRequested{row.id});
}

}  // namespace kavru::community
