#pragma once

// What the composer's views ask of C++: the verbs a message offers, and the
// plain-text clipboard.

#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace kavru {

// The composer's placeholder: with no shorter hints the hint itself (free to
// wrap); otherwise the first of the hint and the shorter hints whose one-line
// width fits `available`, else the last of them.
QString choosePlaceholder(const QString& hint, const QStringList& shorterHints,
                          const std::function<qreal(const QString&)>& widthOf, qreal available);

class ComposerSupport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `offered`, as a surface hands it over: reply, copyText, edit, forward,
    // retry, report, cancelUpload, remove, react, each given by a handler
    // (or true; the copy text by a text). Answers {menu, glyphs, reactions}:
    // lists of {verb, key, icon, label, destructive} in the language given,
    // and whether the message can be reacted to.
    Q_INVOKABLE QVariantMap messageActions(const QVariantMap& offered, const QString& language) const;
    // The selection's "Copy" verb (verb "copySelection").
    Q_INVOKABLE QVariantMap selectionCopyVerb(const QString& language) const;
    Q_INVOKABLE void copyText(const QString& text) const;
    // The placeholder laid out on one line in `font` within `available`
    // pixels (see choosePlaceholder).
    Q_INVOKABLE QString placeholder(const QString& hint, const QStringList& shorterHints, const QFont& font,
                                    qreal available) const;
    // What a key in the composer's field does: "send", "swallow", "escape",
    // "arrowUp", "focusNext", "focusPrevious" or "field" (left to the field).
    Q_INVOKABLE QString composerKey(int key, int modifiers, bool autoRepeat, bool composing, bool enterSends,
                                    bool canEscape, bool canArrowUp, bool fieldEmpty) const;
    // A message's time stamp; an invalid time shows the mark alone.
    Q_INVOKABLE QString messageTime(const QDateTime& time, bool use24HourClock, const QString& language,
                                    const QString& mark) const;
};

}  // namespace kavru
