#pragma once

// A channel's exceptions to the server's role permissions as the overrides
// page shows them: the exceptions listed with their one-line summary (a
// lock on those the user may only view), the targets an exception can be
// added for, removing one, and the form of one exception with each of the
// ten channel permissions allowed, inherited or denied.

#include "base/state/state_facade.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "core/community/channel_overrides.h"
#endif

#include <functional>
#include <optional>
#include <vector>

namespace kavru {
class ThemeController;
}

namespace kavru::channel {

using ChannelOverridesHolder = Bloc<community::ChannelOverridesState, community::ChannelOverridesEvent>;

// The existing exceptions: roles (everyone first, then the state's order),
// then members in the state's order; exceptions of targets no longer listed
// are left out.
std::vector<community::OverrideTargetRow> overrideTargets(const community::ChannelOverridesState& state);
// The roles, then the members, without an exception that the user ranks
// above (the owner: every one), each with an empty exception.
std::vector<community::OverrideTargetRow> addableTargets(const community::ChannelOverridesState& state);

class ChannelOverridesFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(QString channelName READ channelName CONSTANT)
    // "loading", "ready" or "error".
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY stateChanged)
    Q_PROPERTY(QString actionFailure READ actionFailure NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    // [{key, kind, id, label, color, summary, editable}].
    Q_PROPERTY(QVariantList rows READ rows NOTIFY stateChanged)
    // [{key ("add-target-<kind>-<id>"), kind, id, label, icon}].
    Q_PROPERTY(QVariantList addable READ addable NOTIFY stateChanged)
    // The form of the exception being edited.
    Q_PROPERTY(QString editLabel READ editLabel NOTIFY editChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY editChanged)
    // [{permission, label, description, setting ("allow", "inherit", "deny")}].
    Q_PROPERTY(QVariantList editRows READ editRows NOTIFY editChanged)

public:
    // The holder must outlive the facade.
    ChannelOverridesFacade(ChannelOverridesHolder& holder, ThemeController& theme, QString channelName,
                           QObject* parent = nullptr);
    ~ChannelOverridesFacade() override;

    QString channelName() const { return channelName_; }
    QString status() const;
    QString failure() const;
    QString actionFailure() const;
    bool saving() const { return holder_.state().saving; }
    QVariantList rows() const;
    QVariantList addable() const;
    QString editLabel() const;
    bool editable() const;
    QVariantList editRows() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void remove(const QString& kind, const QString& targetId);
    // Opens the form of an existing exception or of an addable target.
    Q_INVOKABLE void edit(const QString& kind, const QString& targetId);
    // Changes one permission of the form's working copy.
    Q_INVOKABLE void change(const QString& permission, const QString& setting);
    // Sends the working copy.
    Q_INVOKABLE void save();
    Q_INVOKABLE void back();

    // What the page's back button does; the route fills it.
    std::function<void()> onBack;

signals:
    void editChanged();

private:
    const AppLocalizations& texts() const;

    ChannelOverridesHolder& holder_;
    ThemeController& theme_;
    QString channelName_;
    std::optional<community::OverrideTargetRow> editing_;
};

}  // namespace kavru::channel
