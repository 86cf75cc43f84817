#pragma once

// The command menu's search: the index of people, chats, channels and
// servers it searches, and how a typed text turns into groups of hits.

#include "features/shell/shell_ports.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavru::shell {

enum class CommandKind { person, chat, channel, server, startChat };

struct CommandHit {
    CommandKind kind = CommandKind::person;
    // The conversation, user, channel or server id; the trimmed text of a
    // startChat hit.
    QString id;
    QString title;
    QString subtitle;
    QString conversationId;
    QString userId;
    std::optional<ShellServer> server;
    std::optional<ShellChannel> channel;
    std::optional<qint64> lastActivityMs;
};

struct CommandGroup {
    QString title;
    std::vector<CommandHit> hits;
};

struct CommandIndex {
    std::vector<CommandHit> people;
    std::vector<CommandHit> chats;
    std::vector<CommandHit> channels;
    std::vector<CommandHit> servers;
};

inline constexpr std::size_t kHitsPerGroup = 8;

class CommandSearch {
public:
    // `language`: the view's language ("en", "tr"), for the captions and the
    // Start hit.
    CommandSearch(const CommandIndex& index, QString language);

    // The groups for the field's text: Recent when it is blank, else
    // People, Channels, Chats, Servers (those with hits), and Start when
    // no person or chat matched and the text looks like a user name.
    std::vector<CommandGroup> query(const QString& text) const;

    // Two to 32 of A–Z, a–z, 0–9, "_" and ".", or a UUID in any case.
    static bool looksLikeUsername(const QString& text);

private:
    std::vector<CommandGroup> recent() const;
    QString text(const TextPair& pair) const { return pair.pick(language_); }

    // The index with every title folded once.
    struct Entry {
        const CommandHit* hit;
        QString folded;
    };
    std::vector<Entry> fold(const std::vector<CommandHit>& hits) const;

    QString language_;
    std::vector<Entry> people_;
    std::vector<Entry> chats_;
    std::vector<Entry> channels_;
    std::vector<Entry> servers_;
    std::vector<CommandHit> recent_;
    std::vector<CommandHit> matchingFolded(const std::vector<Entry>& entries, const QString& folded) const;
};

// Builds the index from the shell's sources.
class CommandIndexLoader {
public:
    virtual ~CommandIndexLoader() = default;
    virtual QCoro::Task<CommandIndex> load(QString language) = 0;
};

class ShellCommandIndexLoader final : public CommandIndexLoader {
public:
    explicit ShellCommandIndexLoader(ShellSources& sources) : sources_(sources) {}
    QCoro::Task<CommandIndex> load(QString language) override;

private:
    ShellSources& sources_;
};

// What a key press in the open menu does.
enum class MenuKey { pass, down, up, choose, dismiss, swallow };
MenuKey menuKeyOf(int key, Qt::KeyboardModifiers modifiers, bool primaryIsCommand);

// How a chosen hit opens.
struct HitOpening {
    enum Kind {
        nothing,
        // The start-chat surface ("/chat/start" as a page).
        startChat,
        // Push `location` over the shell.
        push,
        // Go to `location` (a server's own page in the Servers branch).
        go,
    } kind = nothing;
    QString location;
};
HitOpening openingOf(const CommandHit& hit);

}  // namespace kavru::shell
