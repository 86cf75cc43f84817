#pragma once

#include <QString>

namespace kavru {

// A cleaned user-typed text: `refused` when the text held a control
// character or is over its limit after cleaning (the text is never cut).
struct CleanedText {
    bool refused = false;
    QString text;

    bool operator==(const CleanedText&) const = default;
};

// Limits in code points after cleaning.
inline constexpr int kDisplayNameLimit = 32;
inline constexpr int kBioLimit = 190;
inline constexpr int kAskReasonLimit = 100;

// Own display name: one line, white space collapsed, at most 32 code points.
CleanedText cleanDisplayName(const QString& text);
// Own profile text: line feeds kept, at most 190 code points.
CleanedText cleanBio(const QString& text);
// A bot's reason for asking access: one line, at most 100 code points.
CleanedText cleanAskReason(const QString& text);

// The rule behind the three: invisible format characters (U+00AD,
// U+200B-U+200F, U+202A-U+202E, U+2060-U+2064, U+2066-U+206F, U+FEFF) are
// dropped; control characters (below U+0020, U+007F-U+009F) are dropped and
// refuse the text, except a line feed when lines are allowed; white space is
// trimmed at both ends and, on one-line texts, every run becomes one space;
// more than `limit` code points refuses the text.
CleanedText cleanTypedText(const QString& text, bool linesAllowed, int limit);

// Unicode code points in a text; a valid surrogate pair counts once, a lone
// surrogate counts as one.
qsizetype codePointCount(const QString& text);

}  // namespace kavru
