/*
 * Converts mentions between the stored text, where they are tokens, and the text people see, where
 * they are "@" names. For display, mentionRuns splits a stored text into runs, and
 * mentionPlainText joins those runs again. For editing, mentionDraft turns tokens into names with
 * picks, shiftPicks carries the picks through edits, and mentionBody puts the tokens back. While
 * someone types, activeMentionQuery finds the "@" word at the caret, mentionCandidates lists what
 * fits it, and insertMention writes the choice into the text and picks. The functions keep no
 * state between calls, so the caller must keep text and picks in step.
 */
#include "shared/composer/mention_tokens.h"

#include "core/text/turkish_case.h"
#include "l10n/app_localizations.h"
#include "shared/composer/composer_texts.h"

#include <QRegularExpression>

#include <algorithm>

namespace kavru {
namespace {

const QString kAt = QStringLiteral("@");

MentionRun textRun(QString text) {
    MentionRun run;
    run.text = std::move(text);
    return run;
}

// Plain stretches of the composer field, with "@everyone" split out when the
// field may mention everyone.
void addPlain(std::vector<MentionRun>& out, const QString& stretch, bool mayMentionEveryone) {
    // Without this check, two picks side by side would get an empty run between them.
    if (stretch.isEmpty()) return;
    if (!mayMentionEveryone) {
        out.push_back(textRun(stretch));
        return;
    }
    qsizetype cursor = 0;
    for (const auto& m : mentionMatches(stretch)) {
        // A user or role match is passed over without moving the cursor, so its characters stay in
        // the plain run around it.
        if (m.kind != MentionMatchKind::everyone) continue;
        if (m.start > cursor) out.push_back(textRun(stretch.mid(cursor, m.start - cursor)));
        MentionRun run;
        run.text = stretch.mid(m.start, m.length);
        run.kind = MentionRunKind::everyone;
        out.push_back(std::move(run));
        cursor = m.end();
    }
    if (cursor < stretch.size()) out.push_back(textRun(stretch.mid(cursor)));
}

// The query must already be folded, as only the candidate is folded here. An empty query matches
// every candidate.
bool startsWithFolded(const QString& candidate, const QString& foldedQuery) {
    return foldForSearch(candidate).startsWith(foldedQuery);
}

}  // namespace

// Searches in list order, so the first entry wins if an id appears twice.
std::optional<QString> MentionDirectory::nameOf(const QString& userId) const {
    for (const auto& [id, name] : names) {
        if (id == userId) return name;
    }
    return std::nullopt;
}

std::optional<QString> MentionDirectory::handleOf(const QString& userId) const {
    const auto it = handles.find(userId);
    if (it == handles.end()) return std::nullopt;
    return it->second;
}

QString unknownMentionLabel(const AppLocalizations& texts) {
    return composer::kUnknownMention.pick(texts);
}

QString deletedMentionLabel(const AppLocalizations& texts) {
    return kAt + kDeletedAccountText.pick(texts);
}

// The cursor marks the end of the last match, and the text between matches becomes plain runs.
// With "hi ", a user token for Ada and "!", the result is the runs "hi ", "@Ada" and "!". An empty
// text gives no runs.
std::vector<MentionRun> mentionRuns(const AppLocalizations& texts, const QString& text,
                                    const MentionDirectory& directory) {
    std::vector<MentionRun> out;
    // The map points into directory.roles and lives only for this call. If a role id is repeated,
    // emplace keeps the first one.
    std::map<QString, const MentionRole*> roles;
    for (const auto& role : directory.roles) roles.emplace(role.id, &role);
    qsizetype cursor = 0;
    for (const auto& m : mentionMatches(text)) {
        if (m.start > cursor) out.push_back(textRun(text.mid(cursor, m.start - cursor)));
        cursor = m.end();
        MentionRun run;
        switch (m.kind) {
        case MentionMatchKind::everyone:
            run.text = text.mid(m.start, m.length);
            run.kind = MentionRunKind::everyone;
            break;
        case MentionMatchKind::role:
            if (const auto it = roles.find(m.id); it != roles.end()) {
                run.text = kAt + it->second->name;
                run.kind = MentionRunKind::role;
                run.colour = it->second->colour;
            } else {
                run.text = unknownMentionLabel(texts);
                run.kind = MentionRunKind::unknown;
            }
            break;
        case MentionMatchKind::user:
            // Deletion is tested before the name, so a deleted account gets the deleted label even
            // if the directory still lists its name. The run keeps the user id but carries no
            // handle.
            if (directory.isDeleted && directory.isDeleted(m.id)) {
                run.text = deletedMentionLabel(texts);
                run.kind = MentionRunKind::user;
                run.userId = m.id;
            } else if (const auto name = directory.nameOf(m.id)) {
                run.text = kAt + *name;
                run.kind = MentionRunKind::user;
                run.handle = directory.handleOf(m.id);
                run.userId = m.id;
            } else {
                run.text = unknownMentionLabel(texts);
                run.kind = MentionRunKind::unknown;
            }
            break;
        }
        out.push_back(std::move(run));
    }
    if (cursor < text.size()) out.push_back(textRun(text.mid(cursor)));
    return out;
}

QString mentionPlainText(const AppLocalizations& texts, const QString& text, const MentionDirectory& directory) {
    // Every mention form contains "@", so a text without one can be returned unchanged, without
    // matching.
    if (!text.contains(QLatin1Char('@'))) return text;
    QString out;
    out.reserve(text.size());
    for (const auto& run : mentionRuns(texts, text, directory)) out += run.text;
    return out;
}

QStringList mentionTokenUserIds(const QString& text) {
    QStringList ids;
    for (const auto& m : mentionTokenMatches(text)) {
        if (m.kind == MentionMatchKind::user && !ids.contains(m.id)) ids.push_back(m.id);
    }
    return ids;
}

// Replaces from the last pick to the first, because a token rarely has the length of its name and
// each replacement moves all that follows it. In "@Ada @Bo" the pick at 5 is replaced first, which
// leaves the pick at 0 valid. Picks that don't fit the text are skipped, and their stretch stays
// as typed.
QString mentionBody(const QString& text, const std::vector<MentionPick>& picks) {
    auto sorted = picks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MentionPick& a, const MentionPick& b) { return a.start > b.start; });
    QString out = text;
    for (const auto& pick : sorted) {
        if (pick.start < 0 || pick.length < 0 || pick.end() > out.size()) continue;
        out.replace(pick.start, pick.length, pick.token);
    }
    return out;
}

// Treats the edit as one changed stretch between a common prefix and a common suffix. From "hi
// @Ada" to "hey hi @Ada" the prefix is 1, the suffix 6 and the delta 4. The pick at 3 lies in the
// suffix, which starts at 1 in the old text, so it moves to 7.
std::vector<MentionPick> shiftPicks(const std::vector<MentionPick>& picks, const QString& before,
                                    const QString& after) {
    if (before == after) return picks;
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    qsizetype suffix = 0;
    // The suffix may not reach into the prefix, or characters would count twice: from "aa" to
    // "aaa" the prefix is already 2, so the suffix must stay 0.
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const qsizetype delta = after.size() - before.size();
    std::vector<MentionPick> out;
    out.reserve(picks.size());
    for (const auto& pick : picks) {
        // A pick survives only if it lies wholly in the prefix or wholly in the suffix. One that
        // the edit touched is dropped, and its text is plain from then on.
        if (pick.end() <= prefix) {
            out.push_back(pick);
        } else if (pick.start >= before.size() - suffix) {
            auto moved = pick;
            moved.start += delta;
            out.push_back(std::move(moved));
        }
    }
    return out;
}

// The texts of the runs, joined, give back the field text exactly, so run lengths can be added up
// to get offsets.
std::vector<MentionRun> draftRuns(const QString& text, bool mayMentionEveryone, const std::vector<MentionPick>& picks) {
    std::vector<MentionPick> inside;
    for (const auto& pick : picks) {
        if (pick.start >= 0 && pick.length >= 0 && pick.end() <= text.size()) inside.push_back(pick);
    }
    std::stable_sort(inside.begin(), inside.end(),
                     [](const MentionPick& a, const MentionPick& b) { return a.start < b.start; });
    std::vector<MentionRun> out;
    qsizetype cursor = 0;
    for (const auto& pick : inside) {
        // A pick that starts inside the one before it gets no run of its own; what sticks out past
        // the earlier pick is treated as plain text.
        if (pick.start < cursor) continue;
        addPlain(out, text.mid(cursor, pick.start - cursor), mayMentionEveryone);
        MentionRun run;
        run.text = text.mid(pick.start, pick.length);
        run.kind = pick.kind;
        run.colour = pick.colour;
        out.push_back(std::move(run));
        cursor = pick.end();
    }
    addPlain(out, text.mid(cursor), mayMentionEveryone);
    return out;
}

// Each token is copied into its pick as written, so mentionBody can restore the stored text even
// where the label is the unknown one. With "hi ", a token for Ada and "!", the text becomes "hi
// @Ada!" with a pick at 3 of length 4.
MentionDraft mentionDraft(const AppLocalizations& texts, const QString& text, const MentionDirectory& directory) {
    MentionDraft out;
    qsizetype cursor = 0;
    for (const auto& m : mentionTokenMatches(text)) {
        out.text += QStringView(text).mid(cursor, m.start - cursor);
        cursor = m.end();
        MentionPick pick;
        pick.token = text.mid(m.start, m.length);
        QString label = unknownMentionLabel(texts);
        if (m.kind == MentionMatchKind::role) {
            pick.kind = MentionRunKind::role;
            const auto role = std::find_if(directory.roles.begin(), directory.roles.end(),
                                           [&](const MentionRole& r) { return r.id == m.id; });
            if (role != directory.roles.end()) {
                label = kAt + role->name;
                pick.colour = role->colour;
            }
        } else {
            pick.kind = MentionRunKind::user;
            if (const auto name = directory.nameOf(m.id)) label = kAt + *name;
        }
        // The start is measured in the new text, so it must be read before the label is appended.
        pick.start = out.text.size();
        pick.length = label.size();
        out.text += label;
        out.picks.push_back(std::move(pick));
    }
    out.text += QStringView(text).mid(cursor);
    return out;
}

// Walks back from the caret until a space or an "@". In "hi @ad" with the caret at 6 it stops at 3
// and returns "ad" as typed. An "@" counts only at the start of the text or after a space, so
// "a@b" opens no query.
std::optional<MentionQuery> activeMentionQuery(const QString& text, qsizetype caret) {
    if (caret < 0 || caret > text.size()) return std::nullopt;
    for (qsizetype i = caret - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c.isSpace()) return std::nullopt;
        if (c == QLatin1Char('@')) {
            if (i == 0 || text[i - 1].isSpace()) return MentionQuery{i, text.mid(i + 1, caret - i - 1)};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::vector<MentionCandidate> mentionCandidates(const std::set<QString>& bots,
                                                const std::map<QString, QString>& handles, bool mayMentionEveryone,
                                                const std::vector<std::pair<QString, QString>>& names,
                                                const QString& query, const std::vector<MentionRole>& roles) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString folded = foldForSearch(query);
    std::vector<MentionCandidate> members;
    std::vector<QString> keys;
    for (const auto& [id, name] : names) {
        const auto handle = handles.find(id);
        bool matches = handle != handles.end() && startsWithFolded(handle->second, folded);
        if (!matches) {
            // Any word of the name may match, so "lov" finds "Ada Lovelace". A member with a blank
            // name and no handle has nothing to match and is left out even for an empty query.
            const auto words = name.split(spaces, Qt::SkipEmptyParts);
            matches = std::any_of(words.begin(), words.end(),
                                  [&](const QString& word) { return startsWithFolded(word, folded); });
        }
        if (!matches) continue;
        MentionCandidate c;
        c.label = name;
        c.token = QStringLiteral("<@") + id + QLatin1Char('>');
        c.kind = MentionCandidateKind::member;
        c.id = id;
        if (handle != handles.end()) c.handle = handle->second;
        c.isBot = bots.contains(id);
        keys.push_back(foldForSearch(name));
        members.push_back(std::move(c));
    }
    // Sorts indices instead of members because keys and members are parallel lists that must stay
    // aligned while comparing. Equal keys keep the order of names.
    std::vector<size_t> order(members.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });

    std::vector<const MentionRole*> picked;
    for (const auto& role : roles) {
        if (role.isEveryone) continue;
        // A role not open to mentions is offered only to those who may mention everyone.
        if (!role.mentionable && !mayMentionEveryone) continue;
        // Unlike a member's name, a role's name is matched only from its beginning.
        if (!startsWithFolded(role.name, folded)) continue;
        picked.push_back(&role);
    }
    std::stable_sort(picked.begin(), picked.end(),
                     [](const MentionRole* a, const MentionRole* b) { return a->position > b->position; });

    std::vector<MentionCandidate> out;
    out.reserve(members.size() + picked.size() + 1);
    // Each index occurs once in the order, so no member is moved from twice.
    for (const size_t i : order) out.push_back(std::move(members[i]));
    for (const auto* role : picked) {
        MentionCandidate c;
        c.label = role->name;
        c.token = QStringLiteral("<@&") + role->id + QLatin1Char('>');
        c.kind = MentionCandidateKind::role;
        c.colour = role->colour;
        c.id = role->id;
        out.push_back(std::move(c));
    }
    if (mayMentionEveryone && QStringLiteral("everyone").startsWith(folded)) {
        MentionCandidate c;
        c.label = QStringLiteral("everyone");
        c.token = QStringLiteral("@everyone");
        c.kind = MentionCandidateKind::everyone;
        out.push_back(std::move(c));
    }
    return out;
}

// For "hi @ad" with the query at 3 and the label "Ada", the text becomes "hi @Ada " and the caret
// goes to 3 + 4 + 1 = 8. The added space also ends the query, since activeMentionQuery stops at
// it.
MentionInsertion insertMention(const MentionCandidate& candidate, const std::vector<MentionPick>& picks,
                               const MentionQuery& query, const QString& text) {
    const QString shown = kAt + candidate.label;
    const qsizetype queryEnd = std::min(text.size(), query.at + 1 + query.typed.size());
    MentionInsertion out;
    out.text = text.left(query.at) + shown + QLatin1Char(' ') + text.mid(queryEnd);
    // Older picks are shifted before the new one is added, because the new one already has its
    // offsets in the new text.
    out.picks = shiftPicks(picks, text, out.text);
    // For everyone the shown text and the token are both "@everyone", so there is nothing to
    // replace later and no pick is made.
    if (candidate.kind != MentionCandidateKind::everyone) {
        MentionPick pick;
        pick.start = query.at;
        pick.length = shown.size();
        pick.token = candidate.token;
        pick.kind = candidate.kind == MentionCandidateKind::role ? MentionRunKind::role : MentionRunKind::user;
        pick.colour = candidate.colour;
        out.picks.push_back(std::move(pick));
    }
    out.caret = query.at + shown.size() + 1;
    return out;
}

}  // namespace kavru
