#include "shared/composer/composer_controller.h"

namespace kavru {

ComposerController::ComposerController(bool mayMentionEveryone, QObject* parent)
    : QObject(parent), mayMentionEveryone_(mayMentionEveryone) {}

void ComposerController::setMayMentionEveryone(bool value) {
    if (value == mayMentionEveryone_) return;
    mayMentionEveryone_ = value;
    emit mayMentionEveryoneChanged();
    emit changed();
}

void ComposerController::store(const QString& text, int base, int extent) {
    text_ = text;
    base_ = base;
    extent_ = extent;
    emit changed();
}

void ComposerController::setValue(const QString& text, int selectionBase, int selectionExtent) {
    if (text == text_ && selectionBase == base_ && selectionExtent == extent_) return;
    if (text != text_) picks_ = shiftPicks(picks_, text_, text);
    store(text, selectionBase, selectionExtent);
}

void ComposerController::restore(const QString& text, std::vector<MentionPick> picks) {
    picks_ = std::move(picks);
    const int end = static_cast<int>(text.size());
    store(text, end, end);
}

void ComposerController::clear() {
    picks_.clear();
    store(QString(), 0, 0);
}

void ComposerController::pick(const MentionCandidate& candidate) {
    const qsizetype caret = base_ < 0 || base_ > text_.size() ? text_.size() : base_;
    const auto query = activeMentionQuery(text_, caret);
    if (!query) return;
    auto inserted = insertMention(candidate, picks_, *query, text_);
    picks_ = std::move(inserted.picks);
    const int at = static_cast<int>(inserted.caret);
    store(inserted.text, at, at);
}

}  // namespace kavru
