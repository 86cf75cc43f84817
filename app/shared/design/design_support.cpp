#include "shared/design/design_support.h"

#include "shared/design/design_rules.h"
#include "shared/design/menu_gestures.h"
#include "shared/design/row_actions_layout.h"
#include "shared/design/shell_size.h"
#include "shared/design/toast_queue.h"
#include "core/text/turkish_case.h"
#include "core/text/user_labels.h"
#include "shared/theme/design_text.h"
#include "shared/theme/mention_style.h"
#include "shared/theme/theme_controller.h"

#include "shared/design/face_sources.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

namespace kavru {

namespace {

Qt::KeyboardModifiers mods(int modifiers) {
    return Qt::KeyboardModifiers(modifiers);
}

QString entryKindName(MenuEntry::Kind kind) {
    switch (kind) {
    case MenuEntry::Kind::caption:
        return QStringLiteral("caption");
    case MenuEntry::Kind::slot:
        return QStringLiteral("slot");
    case MenuEntry::Kind::footer:
        return QStringLiteral("footer");
    case MenuEntry::Kind::separator:
        return QStringLiteral("separator");
    case MenuEntry::Kind::verb:
        break;
    }
    return QStringLiteral("verb");
}

double linearChannel(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

DesignSupport::DesignSupport(DesignServices& services, ThemeController& theme, QObject* parent)
    : QObject(parent), services_(services), theme_(theme), guard_(services.clock()) {}

bool DesignSupport::primaryIsCommand() const {
    return platformPrimaryModifier() == PrimaryModifier::command;
}

bool DesignSupport::isCompact(double width, double height) const {
    return shellSizeOf(width, height) == ShellSize::compact;
}

QString DesignSupport::shellSize(double width, double height) const {
    return isCompact(width, height) ? QStringLiteral("compact") : QStringLiteral("medium");
}

QString DesignSupport::primaryShortcutLabel(const QString& keyLabel) const {
    return kavru::primaryShortcutLabel(platformPrimaryModifier(), keyLabel);
}

bool DesignSupport::primaryModifierHeld(int modifiers) const {
    return kavru::primaryModifierHeld(platformPrimaryModifier(), mods(modifiers));
}

QString DesignSupport::primarySequence(const QString& key) const {
    return QStringLiteral("Ctrl+") + key;
}

bool DesignSupport::primaryModifierPressed() const {
    return kavru::primaryModifierHeld(platformPrimaryModifier(), QGuiApplication::queryKeyboardModifiers());
}

bool DesignSupport::isKnownDeletedUser(const QString& userId) const {
    return kavru::isKnownDeletedUser(services_.faces(), userId);
}

bool DesignSupport::matchesPrimaryShortcut(int pressedKey, int modifiers, int key) const {
    return kavru::matchesPrimaryShortcut(platformPrimaryModifier(), pressedKey, mods(modifiers), key);
}

bool DesignSupport::isEditableText(QQuickItem* item) const {
    for (QQuickItem* it = item; it; it = it->parentItem()) {
        if (it->inherits("QQuickTextInput") || (it->inherits("QQuickTextEdit") && !it->property("readOnly").toBool()))
            return true;
    }
    return false;
}

bool DesignSupport::enterFires(int key, int modifiers, bool canFire, QQuickItem* focusItem) const {
    return kavru::enterFiresPrimary(key, mods(modifiers), canFire, isEditableText(focusItem));
}

bool DesignSupport::clickOpensContextMenu(int button, int modifiers) const {
    return kavru::clickOpensContextMenu(platformPrimaryModifier(), static_cast<Qt::MouseButton>(button),
                                        mods(modifiers));
}

bool DesignSupport::keyOpensContextMenu(int key, int modifiers) const {
    return kavru::keyOpensContextMenu(key, mods(modifiers));
}

bool DesignSupport::claimMenuPress(double pressId) {
    return kavru::claimMenuPress(static_cast<uint64_t>(pressId));
}

double DesignSupport::currentPressId() const {
    return static_cast<double>(kavru::currentPressId());
}

void DesignSupport::mediumHapticTap() {
    kavru::mediumHapticTap();
}

int DesignSupport::hapticTapCount() const {
    return kavru::hapticTapCount();
}

int DesignSupport::longPressMs() const {
    return static_cast<int>(kLongPressMs);
}

bool DesignSupport::hoverLabelsAvailable(QQuickItem* item) const {
    return item && item->window();
}

bool DesignSupport::stillShown(QQuickItem* item) const {
    return item && item->window() && item->isVisible();
}

QVariantMap DesignSupport::textStyle(const QString& name, int weight) const {
    const auto id = DesignText::byName(name);
    DesignTextStyle s = DesignText::style(id.value_or(TextStyleId::body));
    if (weight > 0) s.weight = weight;
    return {{QStringLiteral("family"), s.family},
            {QStringLiteral("size"), s.size},
            {QStringLiteral("weight"), s.weight},
            {QStringLiteral("letterSpacing"), s.letterSpacing},
            {QStringLiteral("lineHeight"), s.lineBox()}};
}

QFont DesignSupport::font(const QString& name, int weight) const {
    const auto id = DesignText::byName(name);
    DesignTextStyle s = DesignText::style(id.value_or(TextStyleId::body));
    if (weight > 0) s.weight = weight;
    return s.font();
}

double DesignSupport::lineBox(const QString& name) const {
    return DesignText::style(DesignText::byName(name).value_or(TextStyleId::body)).lineBox();
}

QString DesignSupport::textFamily(const QString& name) const {
    return DesignText::style(DesignText::byName(name).value_or(TextStyleId::body)).family;
}

double DesignSupport::textSize(const QString& name) const {
    return DesignText::style(DesignText::byName(name).value_or(TextStyleId::body)).size;
}

int DesignSupport::textWeight(const QString& name, int weight) const {
    if (weight > 0) return weight;
    return DesignText::style(DesignText::byName(name).value_or(TextStyleId::body)).weight;
}

double DesignSupport::textLetterSpacing(const QString& name) const {
    return DesignText::style(DesignText::byName(name).value_or(TextStyleId::body)).letterSpacing;
}

bool DesignSupport::isDark(const QColor& color) const {
    const double l = 0.2126 * linearChannel(color.redF()) + 0.7152 * linearChannel(color.greenF()) +
                     0.0722 * linearChannel(color.blueF());
    return (l + 0.05) * (l + 0.05) <= 0.15;
}

QColor DesignSupport::withAlpha(const QColor& color, double alpha) const {
    QColor c = color;
    c.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return c;
}

QColor DesignSupport::blend(const QColor& over, const QColor& under) const {
    const double a = over.alphaF();
    const double b = under.alphaF() * (1 - a);
    const double out = a + b;
    if (out <= 0) return QColor(Qt::transparent);
    return QColor::fromRgbF(static_cast<float>((over.redF() * a + under.redF() * b) / out),
                            static_cast<float>((over.greenF() * a + under.greenF() * b) / out),
                            static_cast<float>((over.blueF() * a + under.blueF() * b) / out), static_cast<float>(out));
}

QVariantMap DesignSupport::mentionRunStyle(const QString& kind, int roleColor) const {
    const MentionRunKind k = kind == QLatin1String("user")       ? MentionRunKind::user
                             : kind == QLatin1String("everyone") ? MentionRunKind::everyone
                             : kind == QLatin1String("role")     ? MentionRunKind::role
                             : kind == QLatin1String("unknown")  ? MentionRunKind::unknown
                                                                 : MentionRunKind::text;
    const MentionRunStyle s =
        kavru::mentionRunStyle(k, theme_.palette(), roleColor >= 0 ? std::optional<int>(roleColor) : std::nullopt);
    return {{QStringLiteral("styled"), s.styled},
            {QStringLiteral("weight"), s.weight},
            {QStringLiteral("color"), s.color},
            {QStringLiteral("background"), s.background}};
}

QColor DesignSupport::roleColor(int rgb) const {
    return QColor::fromRgb(static_cast<QRgb>(rgb) | 0xFF000000u);
}

QString DesignSupport::initialsOf(const QString& name, const QString& language) const {
    return kavru::initialsOf(name, language);
}

int DesignSupport::groundIndexOf(const QString& name) const {
    return kavru::groundIndexOf(name);
}
int DesignSupport::squircleRadius(double size) const {
    return kavru::squircleRadius(size);
}

QString DesignSupport::upperFor(const QString& text, const QString& language) const {
    return kavru::upperFor(text, language);
}

QString DesignSupport::badgeText(double count) const {
    return countBadgeText(static_cast<long long>(count));
}

QString DesignSupport::badgeSpoken(double count, const QString& language) const {
    return countBadgeSpoken(static_cast<long long>(count), language);
}

QString DesignSupport::destinationSpoken(const QString& label, double count) const {
    return kavru::destinationSpoken(label, static_cast<long long>(count));
}

QVariantMap DesignSupport::popoverPlacement(double windowWidth, double windowHeight, const QRectF& anchor, double width,
                                            const QString& alignment, double panelHeight) const {
    const PopoverPlacement p =
        placePopover(QSizeF(windowWidth, windowHeight), anchor, width,
                     alignment == QLatin1String("end") ? PopoverAlignment::end : PopoverAlignment::start, panelHeight);
    return {{QStringLiteral("left"), p.left},
            {QStringLiteral("top"), p.top},
            {QStringLiteral("maxHeight"), p.maxHeight},
            {QStringLiteral("below"), p.below}};
}

bool DesignSupport::allowPopoverOpen(QObject* anchor) {
    return guard_.allowOpen(anchor);
}

void DesignSupport::popoverClosedByAnchorPress(QObject* anchor) {
    guard_.closedByAnchorPress(anchor);
}

QVariantList DesignSupport::menuEntries(bool caption, bool slot, const QVariantList& verbs, bool footer) const {
    std::vector<VerbShape> shapes;
    for (const QVariant& v : verbs) {
        const QVariantMap m = v.toMap();
        shapes.push_back(
            {m.value(QStringLiteral("destructive")).toBool(), m.value(QStringLiteral("separated")).toBool()});
    }
    QVariantList out;
    for (const MenuEntry& e : kavru::menuEntries(caption, slot, shapes, footer))
        out << QVariantMap{{QStringLiteral("kind"), entryKindName(e.kind)}, {QStringLiteral("verb"), e.verb}};
    return out;
}

QString DesignSupport::rowActionsForm(int verbCount, bool extraParts, bool header, bool compact,
                                      bool hasPosition) const {
    switch (kavru::rowActionsForm(verbCount, extraParts, header, compact, hasPosition)) {
    case RowActionsForm::nothing:
        return QStringLiteral("nothing");
    case RowActionsForm::sheet:
        return QStringLiteral("sheet");
    case RowActionsForm::emptySheet:
        return QStringLiteral("emptySheet");
    case RowActionsForm::menu:
        break;
    }
    return QStringLiteral("menu");
}

double DesignSupport::menuLeft(const QRectF& anchor, double menuWidth, double overlayWidth) const {
    return menuLeftEdge(anchor, menuWidth, overlayWidth);
}

double DesignSupport::menuTop(const QRectF& anchor, double menuHeight, double overlayHeight) const {
    return menuTopEdge(anchor, menuHeight, overlayHeight);
}

QVariantMap DesignSupport::toastMargins(double windowWidth) const {
    const ToastMargins m = kavru::toastMargins(windowWidth);
    return {{QStringLiteral("left"), m.left}, {QStringLiteral("right"), m.right}, {QStringLiteral("bottom"), m.bottom}};
}

int DesignSupport::headerHeight(bool compact, bool large, bool hasSubtitle, bool reserveSubtitle) const {
    return paneHeaderHeight(compact, large, hasSubtitle, reserveSubtitle);
}

QString DesignSupport::headerTitleStyle(bool compact, bool large) const {
    return paneHeaderTitleStyle(compact, large);
}

int DesignSupport::headerTitleWeight(bool compact, bool large) const {
    return paneHeaderTitleWeight(compact, large);
}

QString DesignSupport::fallbackUserName(const QString& displayName, const QString& userId,
                                        const QString& username) const {
    return resolveUserName(displayName, userId, username);
}

QString DesignSupport::identityHandle(const QString& username, const QString& shownName, bool deleted) const {
    return kavru::identityHandle(username, shownName, deleted);
}

int DesignSupport::selectedSegment(const QVariantList& values, const QVariant& selected) const {
    if (!selected.isValid() || selected.isNull()) return -1;
    QStringList texts;
    texts.reserve(values.size());
    for (const QVariant& v : values) texts.append(v.isValid() && !v.isNull() ? v.toString() : QString());
    return kavru::selectedSegment(texts, selected.toString());
}

bool DesignSupport::confirmArmed(const QString& typedName, const QString& typed) const {
    return kavru::confirmArmed(typedName, typed);
}

QVariantList DesignSupport::settingsGroupStarts(const QVariantList& groups) const {
    std::vector<std::optional<QString>> in;
    for (const QVariant& g : groups) {
        if (g.isNull() || !g.isValid() || g.toString().isEmpty())
            in.emplace_back(std::nullopt);
        else
            in.emplace_back(g.toString());
    }
    QVariantList out;
    for (const GroupStart& s : kavru::settingsGroupStarts(in)) {
        out << (s.kind == GroupStart::Kind::none  ? QStringLiteral("none")
                : s.kind == GroupStart::Kind::gap ? QStringLiteral("gap")
                                                  : QStringLiteral("label"));
    }
    return out;
}

QString DesignSupport::knownCategoryId(const QStringList& ids, const QString& id) const {
    return kavru::knownCategoryId(ids, id);
}

}  // namespace kavru
