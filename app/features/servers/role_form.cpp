/*
 * Edits a working copy of a role draft under the limits given in the setup. The setup stays as it
 * was when the form opened, while the setters change the copy and announce it, and the swatch and
 * permission lists are rebuilt from the copy on each read. The same switch rules decide both what
 * is shown and what a toggle may change. The typed name is held apart from the draft and joins it
 * only on saving.
 */
#include "features/servers/role_form.h"

#include "core/community/role_ladder.h"
#include "features/servers/servers_texts.h"
#include "shared/theme/theme_controller.h"

#include <algorithm>

namespace kavru::servers {

std::vector<RoleFormSwitch> roleFormSwitches(const RoleFormSetup& setup, const Permissions& current) {
    std::vector<RoleFormSwitch> out;
    // Casting the index relies on the permission values running from zero without gaps.
    for (std::size_t i = 0; i < kPermissionCount; ++i) {
        const auto permission = static_cast<Permission>(i);
        if (setup.botRole && permission == Permission::administrator) continue;
        // The draft tested here is the one the form opened with, not the current choice. A
        // permission the role came with can therefore be switched off and on again even when the
        // caller may not grant it. With no grant function set, only those permissions are
        // grantable.
        const bool grantable =
            (setup.mayGrant && setup.mayGrant(permission)) || setup.draft.permissions.has(permission);
        out.push_back({permission, current.has(permission), !setup.readOnly && grantable});
    }
    return out;
}

std::vector<std::optional<int64_t>> roleColourChoices(std::optional<int64_t> current) {
    std::vector<std::optional<int64_t>> out{std::nullopt};
    // Without this extra entry a colour outside the palette would have no swatch to show as
    // selected.
    if (current && std::find(community::kRolePalette.begin(), community::kRolePalette.end(), *current) ==
                       community::kRolePalette.end())
        out.push_back(current);
    for (const int64_t colour : community::kRolePalette) out.push_back(colour);
    return out;
}

QString roleColourHex(int64_t value) {
    // Masked to 24 bits and padded with zeros to six digits: 255 gives "#0000ff", and 0x1FF0000
    // gives "#ff0000".
    return QStringLiteral("#%1").arg(value & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

RoleFormFacade::RoleFormFacade(ThemeController& theme, RoleFormSetup setup,
                               std::function<void(community::RoleDraft)> onSave, QObject* parent)
    : QObject(parent),
      theme_(theme),
      setup_(std::move(setup)),
      onSave_(std::move(onSave)),
      draft_(setup_.draft),
      name_(setup_.draft.name) {
    connect(&theme_, &ThemeController::languageChanged, this, &RoleFormFacade::textsChanged);
    // The swatch and permission labels depend on the language too, but they are announced by this
    // signal and not by textsChanged.
    connect(&theme_, &ThemeController::languageChanged, this, &RoleFormFacade::changed);
}

QString RoleFormFacade::subtitle() const {
    return (setup_.botRole ? kBotRole : kRoleWord).pick(theme_.language());
}

QString RoleFormFacade::notice() const {
    // Read-only comes first, so an everyone role that is also read-only shows the rank line,
    // matching the lock icon.
    if (setup_.readOnly) return community::aboveRankLine(lookupAppLocalizations(theme_.language()));
    if (setup_.everyone) return kEveryoneNotice.pick(theme_.language());
    return {};
}

QString RoleFormFacade::noticeIcon() const {
    return setup_.readOnly ? QStringLiteral("lock") : QStringLiteral("group");
}

int RoleFormFacade::nameLength() const {
    // Counts code points, not UTF-16 units: an emoji stored as a surrogate pair adds one, where
    // size() on the string would add two.
    return int(name_.toUcs4().size());
}

QVariantList RoleFormFacade::swatches() const {
    QVariantList out;
    const QString colourWord = kColourLabel.pick(theme_.language());
    for (const auto& choice : roleColourChoices(draft_.color)) {
        if (!choice) {
            out.push_back(QVariantMap{{"key", QStringLiteral("role-colour-none")},
                                      {"label", kNoColour.pick(theme_.language())},
                                      {"color", QString()},
                                      {"selected", !draft_.color.has_value()}});
            continue;
        }
        // The key holds the colour in decimal and the label in hex without the "#": 255 gives
        // "role-colour-255" and a label ending in "0000ff".
        out.push_back(QVariantMap{{"key", QStringLiteral("role-colour-%1").arg(*choice)},
                                  {"label", colourWord + roleColourHex(*choice).mid(1)},
                                  {"color", roleColourHex(*choice)},
                                  {"value", qint64(*choice)},
                                  {"selected", draft_.color == choice}});
    }
    return out;
}

QVariantList RoleFormFacade::permissions() const {
    const AppLocalizations& texts = lookupAppLocalizations(theme_.language());
    QVariantList out;
    for (const RoleFormSwitch& row : roleFormSwitches(setup_, draft_.permissions)) {
        const QString wire = QString::fromLatin1(wireName(row.permission));
        // Locked marks a switch held back by the caller's own permissions. In a read-only form no
        // row is locked, so the rows keep their normal descriptions though none is enabled.
        const bool locked = !row.enabled && !setup_.readOnly;
        out.push_back(QVariantMap{{"key", QStringLiteral("permission-") + wire},
                                  {"wire", wire},
                                  {"label", community::permissionLabel(texts, row.permission)},
                                  {"subtitle", locked ? kCannotGrant.pick(theme_.language())
                                                      : community::permissionDescription(texts, row.permission)},
                                  {"locked", locked},
                                  {"on", row.on},
                                  {"enabled", row.enabled}});
    }
    return out;
}

void RoleFormFacade::setName(const QString& text) {
    if (setup_.readOnly || text == name_) return;
    name_ = text;
    nameError_.clear();
    emit changed();
}

void RoleFormFacade::pickColour(qint64 value) {
    if (setup_.readOnly || setup_.everyone) return;
    // Zero is a real colour, black, so only negative values can stand for none.
    draft_.color = value < 0 ? std::nullopt : std::optional<int64_t>(value);
    emit changed();
}

void RoleFormFacade::setDisplaySeparately(bool on) {
    if (setup_.readOnly || setup_.everyone) return;
    draft_.displaySeparately = on;
    emit changed();
}

void RoleFormFacade::setMentionable(bool on) {
    if (setup_.readOnly || setup_.everyone) return;
    draft_.mentionable = on;
    emit changed();
}

void RoleFormFacade::togglePermission(const QString& wire) {
    const std::optional<Permission> permission = parsePermission(wire);
    if (!permission) return;
    // Going through the rows applies the same rules as the display. Administrator on a bot's role
    // has no row, so the loop ends without a change.
    for (const RoleFormSwitch& row : roleFormSwitches(setup_, draft_.permissions)) {
        if (row.permission != *permission) continue;
        if (!row.enabled) return;
        draft_.permissions = row.on ? draft_.permissions.without(*permission) : draft_.permissions.with(*permission);
        emit changed();
        return;
    }
}

void RoleFormFacade::save() {
    if (setup_.readOnly) return;
    // The everyone role and a bot's role skip the name check, and below they keep the draft's own
    // name whatever was typed.
    if (!setup_.everyone && !setup_.botRole) {
        if (auto refusal = community::roleNameRefusal(lookupAppLocalizations(theme_.language()), name_)) {
            nameError_ = *refusal;
            emit changed();
            return;
        }
    }
    // The opener gets a copy, so the form keeps its draft and can be saved again.
    community::RoleDraft saved = draft_;
    if (!setup_.everyone && !setup_.botRole) saved.name = name_.trimmed();
    if (onSave_) onSave_(std::move(saved));
}

}  // namespace kavru::servers
