#include "shared/emoji/emoji_picker_screen.h"

#include <QVariantMap>

namespace kavru::emoji {

namespace {
const QString kHand = QStringLiteral("✋");
constexpr std::array kTones{SkinTone::none,   SkinTone::light,      SkinTone::mediumLight,
                            SkinTone::medium, SkinTone::mediumDark, SkinTone::dark};
}  // namespace

EmojiPickerFacade::EmojiPickerFacade(std::unique_ptr<EmojiPickerCubit> cubit, QObject* parent)
    : StateFacade(parent), cubit_(std::move(cubit)) {
    rebuildRows(cubit_->state());
    follow<EmojiPickerState>(*cubit_, [this](const EmojiPickerState& s) { rebuildRows(s); });
}

EmojiPickerFacade::~EmojiPickerFacade() {
    stopFollowing();
    cubit_->close();
}

void EmojiPickerFacade::rebuildRows(const EmojiPickerState& s) {
    if (s.layout.get() == rowsLayout_ && s.tone == rowsTone_ && rowsLayout_) return;
    rowsLayout_ = s.layout.get();
    rowsTone_ = s.tone;
    QVariantList rows;
    if (s.layout) {
        rows.reserve(static_cast<qsizetype>(s.layout->rows.size()));
        for (const EmojiGridRow& row : s.layout->rows) {
            QVariantMap out;
            if (row.heading) {
                out.insert(QStringLiteral("heading"), *row.heading);
            } else {
                QVariantList cells;
                for (int i = row.first; i < row.first + row.count; ++i) {
                    const EmojiEntry& entry = *s.layout->entries[static_cast<size_t>(i)];
                    cells.append(QVariantMap{{QStringLiteral("text"), entry.inTone(s.tone)},
                                             {QStringLiteral("name"), entry.nameIn(s.language)},
                                             {QStringLiteral("index"), i}});
                }
                out.insert(QStringLiteral("cells"), cells);
            }
            rows.append(out);
        }
    }
    rows_ = std::move(rows);
    emit rowsChanged();
}

QVariantList EmojiPickerFacade::tabs() const {
    QVariantList out;
    const auto& layout = state().layout;
    if (!layout || state().searching()) return out;
    // Tabs follow the sections in order: their heading rows do.
    std::vector<std::pair<int, QString>> headings;
    for (const auto& [id, row] : layout->headingRow) headings.emplace_back(row, id);
    std::sort(headings.begin(), headings.end());
    for (const auto& heading : headings) out.append(heading.second);
    return out;
}

QString EmojiPickerFacade::activeText() const {
    const EmojiEntry* entry = state().activeEntry();
    return entry ? entry->inTone(state().tone) : QString();
}

QString EmojiPickerFacade::activeName() const {
    const EmojiEntry* entry = state().activeEntry();
    return entry ? entry->nameIn(state().language) : QString();
}

QString EmojiPickerFacade::activeSection() const {
    if (state().activeSection) return *state().activeSection;
    const QVariantList all = tabs();
    return all.isEmpty() ? QString() : all.first().toString();
}

QString EmojiPickerFacade::handIn(SkinTone tone) const {
    if (!state().catalogue) return kHand;
    const EmojiEntry* hand = state().catalogue->entryFor(kHand);
    return hand ? hand->inTone(tone) : kHand;
}

QVariantList EmojiPickerFacade::tones() const {
    QVariantList out;
    for (SkinTone tone : kTones) {
        out.append(QVariantMap{{QStringLiteral("name"), skinToneName(tone)},
                               {QStringLiteral("hand"), handIn(tone)},
                               {QStringLiteral("current"), tone == state().tone}});
    }
    return out;
}

void EmojiPickerFacade::chooseTone(const QString& toneName) {
    if (const auto tone = skinToneFromName(toneName)) cubit_->chooseTone(*tone);
}

QVariantMap EmojiPickerFacade::key(int qtKey, bool repeat, bool composing) {
    const PickerKeyOutcome outcome = cubit_->key(qtKey, repeat, composing);
    if (outcome.picked) emit picked(*outcome.picked);
    return QVariantMap{{QStringLiteral("consumed"), outcome.consumed},
                       {QStringLiteral("revealRow"), outcome.revealRow.value_or(-1)}};
}

void EmojiPickerFacade::pick(int index) {
    const QString emoji = cubit_->pick(index);
    if (!emoji.isEmpty()) emit picked(emoji);
}

int EmojiPickerFacade::headingRow(const QString& section) const {
    const auto& layout = state().layout;
    if (!layout) return -1;
    const auto it = layout->headingRow.find(section);
    return it == layout->headingRow.end() ? -1 : it->second;
}

void EmojiPickerFacade::scrolledTo(double offset) {
    if (!state().layout || state().searching()) return;
    if (auto section = grid::sectionAt(*state().layout, offset, cellExtent()))
        cubit_->setActiveSection(std::move(section));
}

double EmojiPickerFacade::revealOffset(int row, double viewTop, double viewHeight) const {
    return grid::reveal(row, cellExtent(), viewTop, viewHeight).value_or(-1);
}

}  // namespace kavru::emoji
