#pragma once

// The text of a composer field with its selection and the mentions picked
// into it. Every change of the text carries the picks along (a pick the
// change touches is dropped); restoring a draft replaces both at once.

#include "shared/composer/mention_tokens.h"

#include <QObject>
#include <QString>

#include <vector>

namespace kavru {

class ComposerController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY changed)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY changed)
    Q_PROPERTY(
        bool mayMentionEveryone READ mayMentionEveryone WRITE setMayMentionEveryone NOTIFY mayMentionEveryoneChanged)
public:
    explicit ComposerController(bool mayMentionEveryone = false, QObject* parent = nullptr);

    const QString& text() const { return text_; }
    // Where the selection began and where it ends; -1 for no selection.
    int selectionBase() const { return base_; }
    int selectionExtent() const { return extent_; }
    int selectionStart() const { return std::min(base_, extent_); }
    int selectionEnd() const { return std::max(base_, extent_); }
    const std::vector<MentionPick>& picks() const { return picks_; }

    bool mayMentionEveryone() const { return mayMentionEveryone_; }
    void setMayMentionEveryone(bool value);

    // A change of the field: picks are shifted against it.
    Q_INVOKABLE void setValue(const QString& text, int selectionBase, int selectionExtent);
    // Replaces text and picks, caret at the end.
    void restore(const QString& text, std::vector<MentionPick> picks);
    Q_INVOKABLE void clear();
    // Inserts a candidate for the "@" being typed before the caret; nothing
    // without one.
    void pick(const MentionCandidate& candidate);
    // The wire text: picks replaced by their tokens.
    QString body() const { return mentionBody(text_, picks_); }
    // The field split for display.
    std::vector<MentionRun> runs() const { return draftRuns(text_, mayMentionEveryone_, picks_); }

signals:
    void changed();
    void mayMentionEveryoneChanged();

private:
    void store(const QString& text, int base, int extent);

    QString text_;
    int base_ = 0;
    int extent_ = 0;
    std::vector<MentionPick> picks_;
    bool mayMentionEveryone_ = false;
};

}  // namespace kavru
