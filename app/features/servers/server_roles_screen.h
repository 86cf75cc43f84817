#pragma once

// "/servers/{id}/roles" as QML sees it: the role ladder (ordinary roles
// from the top, the everyone role at the foot), what the user may do with
// each role, the selected role's form, and the verbs that become the roles
// holder's events (create, edit, delete, reorder).

#include "base/state/state_facade.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "core/community/server_roles.h"
#include "features/servers/role_form.h"
#include "features/servers/servers_ports.h"
#endif

#include <memory>
#include <optional>

namespace kavru {
class ThemeController;
}

namespace kavru::servers {

// Makes the roles holder of one server.
class ServerRolesMaker {
public:
    virtual ~ServerRolesMaker() = default;
    virtual std::unique_ptr<community::ServerRolesBloc> make(const ServerRouteArgs& args) = 0;
};

// The ladder's ids after the row at `from` was dropped at the list's slot
// `slot` (counted before the row's removal); none when nothing moves.
std::optional<QStringList> reorderedRoleIds(const QStringList& ids, int from, int slot);

// "“name” is held by {no members|1 member|N members}. They lose it, and
// every channel exception naming it goes with it."
QString deleteRoleMessage(TextLanguage lang, const QString& name, int64_t holders);

class ServerRolesFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(QString serverName READ serverName CONSTANT)
    // "loading", "ready" or "error".
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    // [{id, name, color ("" for none), subtitle, readOnly, deletable,
    // movable, bot, selected}] from the top of the ladder.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY stateChanged)
    // The everyone role's row (the same keys), or empty.
    Q_PROPERTY(QVariantMap everyoneRow READ everyoneRow NOTIFY stateChanged)
    // "", "new" or the selected role's id.
    Q_PROPERTY(QString selection READ selection NOTIFY selectionChanged)
    // The selected role's form, made afresh whenever the stored role
    // changes; null without a selection or for a role that is gone.
    Q_PROPERTY(QObject* form READ form NOTIFY selectionChanged)
    // "role-detail-new", or "role-detail-{id}-{stored fields}".
    Q_PROPERTY(QString formKey READ formKey NOTIFY selectionChanged)

public:
    // Every reference must outlive the facade.
    ServerRolesFacade(std::unique_ptr<community::ServerRolesBloc> bloc, ServersNavigator& navigator,
                      ThemeController& theme, QString serverName, QObject* parent = nullptr);
    ~ServerRolesFacade() override;

    QString serverName() const { return serverName_; }
    QString status() const;
    QString errorText() const;
    bool saving() const { return bloc_->state().saving; }
    QVariantList rows() const;
    QVariantMap everyoneRow() const;
    QString selection() const { return selection_; }
    QObject* form() const { return form_.get(); }
    QString formKey() const { return formKey_; }

    // The page's first frame.
    Q_INVOKABLE void load();
    Q_INVOKABLE void retry() { load(); }
    Q_INVOKABLE void newRole();
    Q_INVOKABLE void openRole(const QString& roleId);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE QString deleteMessage(const QString& roleId) const;
    // After the confirmation.
    Q_INVOKABLE void deleteRole(const QString& roleId);
    // A row dropped: its index and the slot it was dropped at (before its
    // removal). Ignored while a change is in flight.
    Q_INVOKABLE void moveRole(int from, int slot);
    Q_INVOKABLE void back() { navigator_.back(); }

signals:
    void selectionChanged();
    // A refused or failed change, once per failure.
    void toast(const QString& text);

private:
    void onState(const community::ServerRolesState& state);
    std::optional<Role> selectedRole() const;
    void rebuildForm();
    QVariantMap rowOf(const Role& role) const;

    std::unique_ptr<community::ServerRolesBloc> bloc_;
    ServersNavigator& navigator_;
    ThemeController& theme_;
    QString serverName_;
    QString selection_;
    QString formKey_;
    std::unique_ptr<RoleFormFacade> form_;
    std::optional<community::FailureText> lastActionError_;
    bool loaded_ = false;
};

}  // namespace kavru::servers
