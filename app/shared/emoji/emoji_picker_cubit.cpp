#include "shared/emoji/emoji_picker_cubit.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"

#include <Qt>

namespace kavru::emoji {

EmojiPickerCubit::EmojiPickerCubit(EmojiCatalogueStore& store, EmojiPrefsService* prefs)
    : Cubit(EmojiPickerState{}), store_(store), prefs_(prefs) {
    EmojiPickerState first = state();
    first.catalogue = store_.loaded();
    if (prefs_) {
        first.recent = prefs_->recent().value();
        first.tone = prefs_->tone().value();
        subscriptions_ += prefs_->recent().changes().listen([this](const QStringList& recent) {
            EmojiPickerState next = state();
            next.recent = recent;
            relayout(std::move(next));
        });
        subscriptions_ += prefs_->tone().changes().listen([this](SkinTone tone) {
            EmojiPickerState next = state();
            next.tone = tone;
            relayout(std::move(next));
        });
    }
    relayout(std::move(first));
    if (!state().catalogue) spawn(loadCatalogue(), "emoji catalogue for the picker");
}

void EmojiPickerCubit::onClose() {
    subscriptions_.cancelAll();
    lifetime_.end();
}

QCoro::Task<> EmojiPickerCubit::loadCatalogue() {
    const LifetimeGuard guard = lifetime_.guard();
    EmojiCatalogueStore::Shared catalogue;
    try {
        auto loading = store_.load();
        catalogue = co_await guarded(guard, std::move(loading));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        // No grid this time; the next picker reads again.
        co_return;
    }
    if (isClosed()) co_return;
    EmojiPickerState next = state();
    next.catalogue = std::move(catalogue);
    relayout(std::move(next));
}

std::vector<EmojiSection> EmojiPickerCubit::sectionsOf(const EmojiPickerState& s) const {
    std::vector<EmojiSection> sections;
    if (!s.catalogue) return sections;
    if (s.searching()) {
        sections.push_back(EmojiSection{std::nullopt, s.catalogue->search(s.query, s.language)});
        return sections;
    }
    EmojiSection recent{QStringLiteral("recent"), {}};
    for (const QString& emoji : s.recent) {
        if (const EmojiEntry* entry = s.catalogue->entryFor(emoji)) recent.entries.push_back(entry);
    }
    if (!recent.entries.empty()) sections.push_back(std::move(recent));
    for (const EmojiGroup& group : s.catalogue->groups()) {
        EmojiSection section{group.id, {}};
        section.entries.reserve(group.entries.size());
        for (const EmojiEntry& entry : group.entries) section.entries.push_back(&entry);
        sections.push_back(std::move(section));
    }
    return sections;
}

void EmojiPickerCubit::relayout(EmojiPickerState next) {
    const EmojiPickerState& now = state();
    const bool same = next.catalogue == now.catalogue && next.query == now.query && next.recent == now.recent &&
                      next.language == now.language && next.bodyWidth == now.bodyWidth && next.compact == now.compact &&
                      now.layout;
    if (!same) {
        next.layout = std::make_shared<const EmojiGridLayout>(
            grid::layout(sectionsOf(next), next.bodyWidth, grid::cellExtent(next.compact)));
    }
    emitState(std::move(next));
}

void EmojiPickerCubit::setGeometry(double bodyWidth, bool compact) {
    EmojiPickerState next = state();
    next.bodyWidth = bodyWidth;
    next.compact = compact;
    relayout(std::move(next));
}

void EmojiPickerCubit::setLanguage(const QString& language) {
    EmojiPickerState next = state();
    next.language = language;
    relayout(std::move(next));
}

void EmojiPickerCubit::setQuery(const QString& query) {
    EmojiPickerState next = state();
    next.query = query;
    next.activeIndex = 0;
    relayout(std::move(next));
}

void EmojiPickerCubit::setActive(int index) {
    EmojiPickerState next = state();
    next.activeIndex = index;
    emitState(std::move(next));
}

void EmojiPickerCubit::setActiveSection(std::optional<QString> section) {
    EmojiPickerState next = state();
    next.activeSection = std::move(section);
    emitState(std::move(next));
}

void EmojiPickerCubit::toggleToneRow() {
    EmojiPickerState next = state();
    next.toneRowOpen = !next.toneRowOpen;
    emitState(std::move(next));
}

void EmojiPickerCubit::chooseTone(SkinTone tone) {
    EmojiPickerState next = state();
    next.toneRowOpen = false;
    if (!prefs_) next.tone = tone;
    emitState(std::move(next));
    if (prefs_) spawn(storeTone(tone), "emoji skin tone");
}

QCoro::Task<> EmojiPickerCubit::storeTone(SkinTone tone) {
    const LifetimeGuard guard = lifetime_.guard();
    auto storing = prefs_->setTone(tone);
    co_await guarded(guard, std::move(storing));
    if (isClosed()) co_return;
    EmojiPickerState next = state();
    next.tone = prefs_->tone().value();
    emitState(std::move(next));
}

PickerKeyOutcome EmojiPickerCubit::key(int qtKey, bool repeat, bool composing) {
    PickerKeyOutcome out;
    if (composing || !state().layout || state().layout->entries.empty()) return out;
    const EmojiGridLayout& layout = *state().layout;
    const int current = state().clampedActive();
    std::optional<GridMove> move;
    switch (qtKey) {
    case Qt::Key_Left:
        move = GridMove::left;
        break;
    case Qt::Key_Right:
        move = GridMove::right;
        break;
    case Qt::Key_Up:
        move = GridMove::up;
        break;
    case Qt::Key_Down:
        move = GridMove::down;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        out.consumed = true;
        if (!repeat) out.picked = pick(current);
        return out;
    default:
        return out;
    }
    const int target = grid::move(layout, current, *move);
    out.consumed = true;
    out.revealRow = layout.rowOfEntry[static_cast<size_t>(target)];
    setActive(target);
    return out;
}

QString EmojiPickerCubit::pick(int index) {
    const auto& layout = state().layout;
    if (!layout || index < 0 || index >= static_cast<int>(layout->entries.size())) return {};
    const EmojiEntry& entry = *layout->entries[static_cast<size_t>(index)];
    if (prefs_) spawn(prefs_->recordUse(entry.e), "recent emoji");
    return entry.inTone(state().tone);
}

}  // namespace kavru::emoji
