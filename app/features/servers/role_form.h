#pragma once

// One role's form as QML sees it: name, colour, the display switches and
// the permission switches, guarded by the ladder on the device (a role at
// or above the caller's rank opens read-only, a permission the caller
// does not hold can be switched off but never on, the everyone role offers
// only its permissions, a bot's role keeps its name and never offers
// administrator). Saving hands the draft to the opener.

#include <QObject>
#include <QString>
#include <QVariantList>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "core/community/server_roles.h"
#endif

#include <functional>
#include <optional>
#include <vector>

namespace kavru {
class ThemeController;
}

namespace kavru::servers {

// What the opener gives the form.
struct RoleFormSetup {
    QString title;
    community::RoleDraft draft;
    std::function<bool(Permission)> mayGrant;
    bool everyone = false;
    bool botRole = false;
    bool readOnly = false;
};

// One permission switch.
struct RoleFormSwitch {
    Permission permission = Permission::administrator;
    bool on = false;
    bool enabled = false;
    bool operator==(const RoleFormSwitch&) const = default;
};

// Every permission in wire order (administrator left out for a bot's
// role), on as `current` holds it, enabled when the form is not read-only
// and the caller may grant it or the draft the form opened with held it.
std::vector<RoleFormSwitch> roleFormSwitches(const RoleFormSetup& setup, const Permissions& current);

// The colour choices: none first, then the current colour when it is set
// and off the palette, then the palette; none stands for "No colour".
std::vector<std::optional<int64_t>> roleColourChoices(std::optional<int64_t> current);

// "#rrggbb" of a 24-bit value (bits above ignored).
QString roleColourHex(int64_t value);

class RoleFormFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool readOnly READ readOnly CONSTANT)
    Q_PROPERTY(bool everyone READ everyone CONSTANT)
    Q_PROPERTY(bool botRole READ botRole CONSTANT)
    // "Bot role" or "Role".
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY textsChanged)
    // The read-only line (icon "lock"), the everyone role's line (icon
    // "group"), or empty.
    Q_PROPERTY(QString notice READ notice NOTIFY textsChanged)
    Q_PROPERTY(QString noticeIcon READ noticeIcon CONSTANT)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    // Code points typed, against 32.
    Q_PROPERTY(int nameLength READ nameLength NOTIFY changed)
    // [{key, label, color ("" for none), selected}] in picker order.
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY changed)
    Q_PROPERTY(bool displaySeparately READ displaySeparately NOTIFY changed)
    Q_PROPERTY(bool mentionable READ mentionable NOTIFY changed)
    // [{key, wire, label, subtitle, locked, on, enabled}] in wire order.
    Q_PROPERTY(QVariantList permissions READ permissions NOTIFY changed)

public:
    RoleFormFacade(ThemeController& theme, RoleFormSetup setup, std::function<void(community::RoleDraft)> onSave,
                   QObject* parent = nullptr);

    QString title() const { return setup_.title; }
    bool readOnly() const { return setup_.readOnly; }
    bool everyone() const { return setup_.everyone; }
    bool botRole() const { return setup_.botRole; }
    QString subtitle() const;
    QString notice() const;
    QString noticeIcon() const;
    QString name() const { return name_; }
    QString nameError() const { return nameError_; }
    int nameLength() const;
    QVariantList swatches() const;
    bool displaySeparately() const { return draft_.displaySeparately; }
    bool mentionable() const { return draft_.mentionable; }
    QVariantList permissions() const;
    const community::RoleDraft& draft() const { return draft_; }

    // Typing clears a shown name error.
    Q_INVOKABLE void setName(const QString& text);
    // A colour value, or a negative one for no colour.
    Q_INVOKABLE void pickColour(qint64 value);
    Q_INVOKABLE void setDisplaySeparately(bool on);
    Q_INVOKABLE void setMentionable(bool on);
    // Only an enabled switch changes.
    Q_INVOKABLE void togglePermission(const QString& wire);
    // Checks the name (not for the everyone role or a bot's role) and hands
    // the draft with its name trimmed to the opener.
    Q_INVOKABLE void save();

signals:
    void changed();
    void textsChanged();

private:
    ThemeController& theme_;
    RoleFormSetup setup_;
    std::function<void(community::RoleDraft)> onSave_;
    community::RoleDraft draft_;
    QString name_;
    QString nameError_;
};

}  // namespace kavru::servers
