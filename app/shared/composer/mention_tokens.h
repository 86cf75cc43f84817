#pragma once

// Mentions as the views and the composer see them: a message text split into
// runs for display or flattened to "@" names, a composer field's picks turned
// into wire tokens and carried across edits, and the candidates of the
// mention picker. Offsets are UTF-16 code units throughout.

#include "core/text/mention_match.h"
#include "shared/theme/mention_style.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kavru {

class AppLocalizations;

// A mention chosen in the composer: the stretch [start, start + length) of
// the field text shows "@" and a name and stands for `token`.
struct MentionPick {
    qsizetype start = 0;
    qsizetype length = 0;
    QString token;
    MentionRunKind kind = MentionRunKind::user;
    std::optional<int> colour;  // 24-bit RGB, a role's colour

    qsizetype end() const { return start + length; }
    bool operator==(const MentionPick&) const = default;
};

// One piece of a text split for display.
struct MentionRun {
    QString text;
    MentionRunKind kind = MentionRunKind::text;
    std::optional<int> colour;
    std::optional<QString> handle;
    std::optional<QString> userId;

    bool operator==(const MentionRun&) const = default;
};

struct MentionRole {
    QString id;
    QString name;
    std::optional<int> colour;
    int position = 0;
    bool mentionable = false;
    bool isEveryone = false;  // the server's everyone role
};

// What a surface knows to render mentions. `isDeleted` answers whether a
// user id belongs to a deleted account; without it nobody is.
struct MentionDirectory {
    std::vector<std::pair<QString, QString>> names;  // user id → display name, in the surface's order
    std::map<QString, QString> handles;              // user id → handle
    std::vector<MentionRole> roles;
    std::function<bool(const QString&)> isDeleted;

    std::optional<QString> nameOf(const QString& userId) const;
    std::optional<QString> handleOf(const QString& userId) const;
};

struct MentionQuery {
    qsizetype at = 0;  // index of the "@"
    QString typed;     // between the "@" and the caret
    bool operator==(const MentionQuery&) const = default;
};

enum class MentionCandidateKind { member, role, everyone };

struct MentionCandidate {
    QString label;
    QString token;
    MentionCandidateKind kind = MentionCandidateKind::member;
    std::optional<int> colour;
    std::optional<QString> id;
    std::optional<QString> handle;
    bool isBot = false;
    bool operator==(const MentionCandidate&) const = default;
};

struct MentionInsertion {
    QString text;
    qsizetype caret = 0;
    std::vector<MentionPick> picks;
};

struct MentionDraft {
    QString text;
    std::vector<MentionPick> picks;
};

// The label shown for an unknown user or role ("@unknown") and a deleted user.
QString unknownMentionLabel(const AppLocalizations& texts);
QString deletedMentionLabel(const AppLocalizations& texts);

// A message text split for display.
std::vector<MentionRun> mentionRuns(const AppLocalizations& texts, const QString& text,
                                    const MentionDirectory& directory);
// Every token replaced by "@" and a name (reply bars, previews, notifications).
QString mentionPlainText(const AppLocalizations& texts, const QString& text, const MentionDirectory& directory);
// The user ids of the user tokens, in order of first appearance.
QStringList mentionTokenUserIds(const QString& text);

// The wire text of a composer field: every pick's stretch replaced by its token.
QString mentionBody(const QString& text, const std::vector<MentionPick>& picks);
// Picks carried across an edit of the field from `before` to `after`.
std::vector<MentionPick> shiftPicks(const std::vector<MentionPick>& picks, const QString& before, const QString& after);
// The composer field split for display.
std::vector<MentionRun> draftRuns(const QString& text, bool mayMentionEveryone, const std::vector<MentionPick>& picks);
// A stored text with its tokens turned back into "@" names with picks.
MentionDraft mentionDraft(const AppLocalizations& texts, const QString& text, const MentionDirectory& directory);

// The "@" being typed before the caret, if any.
std::optional<MentionQuery> activeMentionQuery(const QString& text, qsizetype caret);
// The picker's candidates: members by folded label, roles by position
// (highest first), then everyone.
std::vector<MentionCandidate> mentionCandidates(const std::set<QString>& bots,
                                                const std::map<QString, QString>& handles, bool mayMentionEveryone,
                                                const std::vector<std::pair<QString, QString>>& names,
                                                const QString& query, const std::vector<MentionRole>& roles);
MentionInsertion insertMention(const MentionCandidate& candidate, const std::vector<MentionPick>& picks,
                               const MentionQuery& query, const QString& text);

}  // namespace kavru
