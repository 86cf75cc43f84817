#pragma once

// Small rules of the shared views: avatar letters and colours, badge texts,
// header heights, settings groups, segmented controls.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavru {

// The letters of an initials avatar: "?" without a word; the first
// user-perceived character of the first word, followed by that of the
// second word when there is one; upper case for the language (Turkish i
// becomes İ, ı becomes I).
QString initialsOf(const QString& name, const QString& language);

// The index (0..4) into the avatar grounds and inks for a name: a 31-hash
// over its UTF-16 code units, kept below 2^31.
int groundIndexOf(const QString& name);

// Corner radius of a squircle avatar: size / 5 rounded half away from zero.
int squircleRadius(double size);

// "99+" from 100 on, otherwise the decimal digits.
QString countBadgeText(long long count);
// The spoken label of a count badge: the exact count, then " unread" or
// " okunmamış".
QString countBadgeSpoken(long long count, const QString& language);
// The spoken label of a navigation destination: the label alone, or the
// label, ", ", the count and " unread" (every language) when above 0.
QString destinationSpoken(const QString& label, long long count);

// The height of a pane header: 48 when compact, else 64 when large, with a
// subtitle or with the subtitle line reserved, else 56.
int paneHeaderHeight(bool compact, bool large, bool hasSubtitle, bool reserveSubtitle);
// The title style of a pane header: "body" (at 500) when compact and not
// large, "heading" when compact and large or neither, "headline" (at 500)
// when large and not compact.
QString paneHeaderTitleStyle(bool compact, bool large);
// The weight of that title: 500 for "body" and "headline", 0 (the style's
// own weight) for "heading".
int paneHeaderTitleWeight(bool compact, bool large);

// Settings groups: for each category, what comes before its row: nothing,
// a 16-px gap (a new group without a label), or a section label.
struct GroupStart {
    enum class Kind { none, gap, label };
    Kind kind = Kind::none;
    QString label;
};
std::vector<GroupStart> settingsGroupStarts(const std::vector<std::optional<QString>>& groups);

// The known form of a category id: the id itself when a category has it,
// else the first category's id (empty without categories).
QString knownCategoryId(const QStringList& ids, const QString& id);

// The index of the first option whose value equals the selected one, or -1.
int selectedSegment(const QStringList& values, const QString& selected);

// The "@" handle line under a user's name: "@" and the trimmed username when
// that is not empty and differs from the shown name; empty for a deleted
// user.
QString identityHandle(const QString& username, const QString& shownName, bool deleted);

// Whether a confirmation may go ahead: at once without a name to type,
// else once the typed text (trimmed) is exactly that name.
bool confirmArmed(const QString& typedName, const QString& typed);

}  // namespace kavru
