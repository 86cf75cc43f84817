#pragma once

// The design's rules as QML calls them (the singleton "Design"): size
// classes, shortcuts, context-menu gestures, avatar letters, badge texts,
// header metrics, popover and menu placement, text styles. The views hold
// layout and bindings; the rules live here, tested in C++.

#include "shared/design/design_services.h"
#include "shared/design/overlay_layout.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QQuickItem;

namespace kavru {

class ThemeController;

class DesignSupport : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool primaryIsCommand READ primaryIsCommand CONSTANT)

public:
    DesignSupport(DesignServices& services, ThemeController& theme, QObject* parent = nullptr);

    bool primaryIsCommand() const;

    Q_INVOKABLE bool isCompact(double width, double height) const;
    Q_INVOKABLE QString shellSize(double width, double height) const;
    Q_INVOKABLE QString primaryShortcutLabel(const QString& keyLabel) const;
    Q_INVOKABLE bool primaryModifierHeld(int modifiers) const;
    // The key sequence of a primary shortcut for Shortcut.sequence
    // ("Ctrl+K"; Qt reads Ctrl as Command on macOS).
    Q_INVOKABLE QString primarySequence(const QString& key) const;
    // Whether the primary modifier is held now (the keyboard's state).
    Q_INVOKABLE bool primaryModifierPressed() const;
    // The face directory's known deletion mark, without reading; false
    // without a registered directory.
    Q_INVOKABLE bool isKnownDeletedUser(const QString& userId) const;
    Q_INVOKABLE bool matchesPrimaryShortcut(int pressedKey, int modifiers, int key) const;
    Q_INVOKABLE bool enterFires(int key, int modifiers, bool canFire, QQuickItem* focusItem) const;
    Q_INVOKABLE bool isEditableText(QQuickItem* item) const;
    Q_INVOKABLE bool clickOpensContextMenu(int button, int modifiers) const;
    Q_INVOKABLE bool keyOpensContextMenu(int key, int modifiers) const;
    // Takes the process-wide menu claim for one press (true when no view
    // has opened a menu for it yet); `pressId` tells presses apart.
    Q_INVOKABLE bool claimMenuPress(double pressId);
    // The id of the press being delivered now (see menu_gestures.h).
    Q_INVOKABLE double currentPressId() const;
    // The haptic tap of a long press: nothing on Linux (see
    // menu_gestures.h); the count is for tests.
    Q_INVOKABLE void mediumHapticTap();
    Q_INVOKABLE int hapticTapCount() const;
    // The long press that opens a menu, in ms.
    Q_INVOKABLE int longPressMs() const;
    // Whether hover labels can be shown from an item: it is in a window
    // that has an overlay.
    Q_INVOKABLE bool hoverLabelsAvailable(QQuickItem* item) const;
    // Whether a row's view is still shown: not destroyed, in a window and
    // visible (a verb chosen after its menu closed checks its row).
    Q_INVOKABLE bool stillShown(QQuickItem* item) const;

    Q_INVOKABLE QVariantMap textStyle(const QString& name, int weight = 0) const;
    Q_INVOKABLE QFont font(const QString& name, int weight = 0) const;
    Q_INVOKABLE double lineBox(const QString& name) const;
    // One measure of a text style each, for the texts of long lists: no
    // script object per text.
    Q_INVOKABLE QString textFamily(const QString& name) const;
    Q_INVOKABLE double textSize(const QString& name) const;
    // `weight` 0: the style's own.
    Q_INVOKABLE int textWeight(const QString& name, int weight) const;
    Q_INVOKABLE double textLetterSpacing(const QString& name) const;
    // Whether a ground colour is dark by the usual luminance estimate.
    Q_INVOKABLE bool isDark(const QColor& color) const;
    Q_INVOKABLE QColor withAlpha(const QColor& color, double alpha) const;
    Q_INVOKABLE QColor blend(const QColor& over, const QColor& under) const;
    // The look of a mention run: kind "plain", "user", "role" or
    // "unknown"; roleColor a 24-bit RGB integer or -1. Gives {styled,
    // weight, color, background} for the palette in force.
    Q_INVOKABLE QVariantMap mentionRunStyle(const QString& kind, int roleColor = -1) const;
    // A role colour from a 24-bit RGB integer, opaque.
    Q_INVOKABLE QColor roleColor(int rgb) const;

    Q_INVOKABLE QString initialsOf(const QString& name, const QString& language) const;
    Q_INVOKABLE int groundIndexOf(const QString& name) const;
    Q_INVOKABLE int squircleRadius(double size) const;
    Q_INVOKABLE QString upperFor(const QString& text, const QString& language) const;
    Q_INVOKABLE QString badgeText(double count) const;
    Q_INVOKABLE QString badgeSpoken(double count, const QString& language) const;
    Q_INVOKABLE QString destinationSpoken(const QString& label, double count) const;

    Q_INVOKABLE QVariantMap popoverPlacement(double windowWidth, double windowHeight, const QRectF& anchor,
                                             double width, const QString& alignment, double panelHeight = 0) const;
    Q_INVOKABLE bool allowPopoverOpen(QObject* anchor);
    Q_INVOKABLE void popoverClosedByAnchorPress(QObject* anchor);
    Q_INVOKABLE QVariantList menuEntries(bool caption, bool slot, const QVariantList& verbs, bool footer) const;
    Q_INVOKABLE QString rowActionsForm(int verbCount, bool extraParts, bool header, bool compact,
                                       bool hasPosition) const;
    Q_INVOKABLE double menuLeft(const QRectF& anchor, double menuWidth, double overlayWidth) const;
    Q_INVOKABLE double menuTop(const QRectF& anchor, double menuHeight, double overlayHeight) const;

    Q_INVOKABLE QVariantMap toastMargins(double windowWidth) const;
    Q_INVOKABLE int headerHeight(bool compact, bool large, bool hasSubtitle, bool reserveSubtitle) const;
    Q_INVOKABLE QString headerTitleStyle(bool compact, bool large) const;
    Q_INVOKABLE int headerTitleWeight(bool compact, bool large) const;
    // The name shown for a user without a name in the directory.
    Q_INVOKABLE QString fallbackUserName(const QString& displayName, const QString& userId,
                                         const QString& username) const;
    Q_INVOKABLE QString identityHandle(const QString& username, const QString& shownName, bool deleted) const;
    // The index of the option whose value is `selected` (compared as text;
    // -1 without a selection or a match).
    Q_INVOKABLE int selectedSegment(const QVariantList& values, const QVariant& selected) const;
    Q_INVOKABLE bool confirmArmed(const QString& typedName, const QString& typed) const;
    // For each category's group (a string or null/undefined): "none", "gap"
    // or "label".
    Q_INVOKABLE QVariantList settingsGroupStarts(const QVariantList& groups) const;
    Q_INVOKABLE QString knownCategoryId(const QStringList& ids, const QString& id) const;

private:
    DesignServices& services_;
    ThemeController& theme_;
    PopoverReopenGuard guard_;
};

}  // namespace kavru
