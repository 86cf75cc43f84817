#pragma once

// What the composer's views ask of C++: the verbs a message offers, and the
// plain-text clipboard.

#include <QDateTime>
#include <QObject>
#include <QVariantMap>

namespace kavru {

class ComposerSupport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `offered`: reply, copyText (bool), edit, forward, retry, report,
    // cancelUpload, remove, react. Answers {menu, glyphs}: lists of
    // {verb, key, icon, label, destructive} in the language given.
    Q_INVOKABLE QVariantMap messageActions(const QVariantMap& offered, const QString& language) const;
    // The selection's "Copy" verb.
    Q_INVOKABLE QVariantMap selectionCopyVerb(const QString& language) const;
    Q_INVOKABLE void copyText(const QString& text) const;
    // What a key in the composer's field does: "send", "swallow", "escape",
    // "arrowUp" or "field" (left to the field).
    Q_INVOKABLE QString composerKey(int key, int modifiers, bool autoRepeat, bool composing, bool enterSends,
                                    bool canEscape, bool canArrowUp, bool fieldEmpty) const;
    // A message's time stamp; an invalid time shows the mark alone.
    Q_INVOKABLE QString messageTime(const QDateTime& time, bool use24HourClock, const QString& language,
                                    const QString& mark) const;
};

}  // namespace kavru
