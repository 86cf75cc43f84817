#pragma once

// The emoji picker as QML sees it. The facade owns its holder: each open
// picker makes one and drops it when it closes.

#include "base/state/state_facade.h"
#include "shared/emoji/emoji_picker_cubit.h"

#include <QVariantList>

#include <memory>

namespace kavru::emoji {

class EmojiPickerFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(bool hasCatalogue READ hasCatalogue NOTIFY stateChanged)
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY stateChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY stateChanged)
    Q_PROPERTY(int columns READ columns NOTIFY stateChanged)
    Q_PROPERTY(double cellWidth READ cellWidth NOTIFY stateChanged)
    Q_PROPERTY(double cellExtent READ cellExtent NOTIFY stateChanged)
    Q_PROPERTY(int glyphSize READ glyphSize NOTIFY stateChanged)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY stateChanged)
    Q_PROPERTY(int activeIndex READ activeIndex NOTIFY stateChanged)
    Q_PROPERTY(QString activeText READ activeText NOTIFY stateChanged)
    Q_PROPERTY(QString activeName READ activeName NOTIFY stateChanged)
    Q_PROPERTY(QString activeSection READ activeSection NOTIFY stateChanged)
    Q_PROPERTY(bool toneRowOpen READ toneRowOpen NOTIFY stateChanged)
    Q_PROPERTY(QString toneName READ toneName NOTIFY stateChanged)
    Q_PROPERTY(QString toneHand READ toneHand NOTIFY stateChanged)
    Q_PROPERTY(QVariantList tones READ tones NOTIFY stateChanged)

public:
    explicit EmojiPickerFacade(std::unique_ptr<EmojiPickerCubit> cubit, QObject* parent = nullptr);
    ~EmojiPickerFacade() override;

    bool hasCatalogue() const { return state().catalogue != nullptr; }
    QString query() const { return state().query; }
    bool searching() const { return state().searching(); }
    const QVariantList& rows() const { return rows_; }
    QVariantList tabs() const;
    int columns() const { return state().layout ? state().layout->columns : 1; }
    double cellWidth() const { return state().layout ? state().layout->cellWidth : 0; }
    double cellExtent() const { return grid::cellExtent(state().compact); }
    int glyphSize() const { return state().compact ? 28 : 24; }
    int entryCount() const { return state().layout ? static_cast<int>(state().layout->entries.size()) : 0; }
    int activeIndex() const { return state().clampedActive(); }
    QString activeText() const;
    QString activeName() const;
    QString activeSection() const;
    bool toneRowOpen() const { return state().toneRowOpen; }
    QString toneName() const { return skinToneName(state().tone); }
    QString toneHand() const { return handIn(state().tone); }
    QVariantList tones() const;

    Q_INVOKABLE void setGeometry(double bodyWidth, bool compact) { cubit_->setGeometry(bodyWidth, compact); }
    Q_INVOKABLE void setLanguage(const QString& language) { cubit_->setLanguage(language); }
    Q_INVOKABLE void setQuery(const QString& query) { cubit_->setQuery(query); }
    Q_INVOKABLE void activate(int index) { cubit_->setActive(index); }
    Q_INVOKABLE void toggleToneRow() { cubit_->toggleToneRow(); }
    Q_INVOKABLE void chooseTone(const QString& toneName);
    // A key of the search field: answers {consumed, revealRow (−1 for
    // none)}; an Enter pick is announced through picked().
    Q_INVOKABLE QVariantMap key(int qtKey, bool repeat, bool composing);
    Q_INVOKABLE void pick(int index);
    // The heading row of a section, or −1.
    Q_INVOKABLE int headingRow(const QString& section) const;
    Q_INVOKABLE void jumpedTo(const QString& section) { cubit_->setActiveSection(section); }
    // The grid scrolled (outside a search): the section at its top row.
    Q_INVOKABLE void scrolledTo(double offset);
    // The scroll offset that shows the row whole, or −1 when it shows.
    Q_INVOKABLE double revealOffset(int row, double viewTop, double viewHeight) const;
    Q_INVOKABLE double pickerHeight(bool compact, double windowHeight, double keyboardInset) const {
        return grid::pickerHeight(compact, windowHeight, keyboardInset);
    }

signals:
    void rowsChanged();
    void picked(const QString& emoji);

private:
    const EmojiPickerState& state() const { return cubit_->state(); }
    QString handIn(SkinTone tone) const;
    void rebuildRows(const EmojiPickerState& s);

    std::unique_ptr<EmojiPickerCubit> cubit_;
    QVariantList rows_;
    const void* rowsLayout_ = nullptr;
    SkinTone rowsTone_ = SkinTone::none;
};

}  // namespace kavru::emoji
