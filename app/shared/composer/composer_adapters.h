#pragma once

// The three writing surfaces as the composer session sees them. Each adapter
// turns the session's sends and edits into its surface's events and answers
// the surface's rules for replying, editing and deleting.

#include "core/storage/rows.h"
#include "shared/composer/composer_session.h"

namespace kavru {

class AppLocalizations;

// Whether a stored message is an ordinary one a reply may name: no system
// notice, not deleted, readable, and neither sending nor failed.
bool repliableRow(const storage::Message& row);

// What the state holder of a surface of stored messages (a chat, a secret
// channel) offers the composer: its send and edit events, who the user is
// and whether the user moderates.
class StoredMessageSurface {
public:
    virtual ~StoredMessageSurface() = default;
    virtual void sendMessage(const QString& text, const std::optional<storage::Message>& replyTo,
                             Completer<bool> done) = 0;
    virtual void editMessage(const storage::Message& row, const QString& text, Completer<bool> done) = 0;
    virtual std::optional<QString> selfUserId() const = 0;
    virtual bool moderates() const = 0;
};

// A direct or group chat, which may be closed to sending.
class ChatSurface : public StoredMessageSurface {
public:
    virtual bool cannotSend() const = 0;
};

// A secret channel, whose names render and rebuild mentions.
class SecretChannelSurface : public StoredMessageSurface {
public:
    // The channel's names and handles (no roles).
    virtual MentionDirectory directory() const = 0;
};

// The rules both surfaces of stored messages share: sends and edits as the
// surface's events, deletion by the sender or a moderator, edits that take
// words or keep an attachment, the deleted-by mark, the row id and its text.
class StoredMessageComposer : public ComposerAdapter<storage::Message> {
public:
    explicit StoredMessageComposer(StoredMessageSurface& surface) : surface_(surface) {}

    void send(const QString& body, const std::optional<storage::Message>& replyTo, Completer<bool> done) override;
    void edit(const storage::Message& row, const QString& body, Completer<bool> done) override;
    bool offersDelete(const storage::Message& row) const override;
    bool takesWords(const storage::Message& row, const QString& body) const override;
    bool isDeleted(const storage::Message& row) const override;
    std::optional<QString> idOf(const storage::Message& row) const override;
    QString textOf(const storage::Message& row) const override;

private:
    StoredMessageSurface& surface_;
};

class ChatComposer final : public StoredMessageComposer {
public:
    explicit ChatComposer(ChatSurface& surface) : StoredMessageComposer(surface), chat_(surface) {}

    bool offersEdit(const storage::Message& row) const override;
    bool offersReply(const storage::Message& row) const override;
    // Chats have no mentions: the text comes back as it was.
    MentionDraft draftOf(const QString& text) const override;

private:
    ChatSurface& chat_;
};

class SecretChannelComposer final : public StoredMessageComposer {
public:
    SecretChannelComposer(SecretChannelSurface& surface, const AppLocalizations& texts)
        : StoredMessageComposer(surface), channel_(surface), texts_(texts) {}

    bool offersEdit(const storage::Message& row) const override;
    bool offersReply(const storage::Message& row) const override;
    MentionDraft draftOf(const QString& text) const override;

private:
    SecretChannelSurface& channel_;
    const AppLocalizations& texts_;
};

// What a text channel's state holder offers the composer, over its own row
// type. The channel decides every rule from its ready state; while it is not
// ready it offers no edit and no delete.
template <class Row>
class ChannelChatSurface {
public:
    virtual ~ChannelChatSurface() = default;
    virtual void sendChannelMessage(const QString& text, const std::optional<Row>& replyTo, Completer<bool> done) = 0;
    virtual void editChannelMessage(const Row& row, const QString& text, Completer<bool> done) = 0;
    // Scrolls the channel's thread to its newest message.
    virtual void toNewest() = 0;
    virtual bool maySend() const = 0;
    virtual bool ready() const = 0;
    virtual bool canEdit(const Row& row) const = 0;
    virtual bool canDelete(const Row& row) const = 0;
    virtual bool takesWords(const Row& row, const QString& text) const = 0;
    // An ordinary message (not a bot's private answer), not deleted,
    // readable and already known to the service.
    virtual bool isPlainMessage(const Row& row) const = 0;
    virtual bool isDeleted(const Row& row) const = 0;
    virtual std::optional<QString> idOf(const Row& row) const = 0;
    virtual QString textOf(const Row& row) const = 0;
    // The ready state's names, handles and roles.
    virtual MentionDirectory directory() const = 0;
};

template <class Row>
class ChannelChatComposer final : public ComposerAdapter<Row> {
public:
    ChannelChatComposer(ChannelChatSurface<Row>& surface, const AppLocalizations& texts)
        : surface_(surface), texts_(texts) {}

    void send(const QString& body, const std::optional<Row>& replyTo, Completer<bool> done) override {
        surface_.sendChannelMessage(body, replyTo, std::move(done));
        surface_.toNewest();
    }
    void edit(const Row& row, const QString& body, Completer<bool> done) override {
        surface_.editChannelMessage(row, body, std::move(done));
    }
    bool offersEdit(const Row& row) const override {
        return surface_.maySend() && surface_.ready() && surface_.canEdit(row);
    }
    bool offersDelete(const Row& row) const override { return surface_.ready() && surface_.canDelete(row); }
    bool offersReply(const Row& row) const override { return surface_.maySend() && surface_.isPlainMessage(row); }
    bool takesWords(const Row& row, const QString& body) const override { return surface_.takesWords(row, body); }
    bool isDeleted(const Row& row) const override { return surface_.isDeleted(row); }
    std::optional<QString> idOf(const Row& row) const override { return surface_.idOf(row); }
    QString textOf(const Row& row) const override { return surface_.textOf(row); }
    // Until the channel is ready its names are not known: every token comes
    // back under the unknown label, still standing for itself.
    MentionDraft draftOf(const QString& text) const override {
        return mentionDraft(texts_, text, surface_.ready() ? surface_.directory() : MentionDirectory{});
    }

private:
    ChannelChatSurface<Row>& surface_;
    const AppLocalizations& texts_;
};

}  // namespace kavru
