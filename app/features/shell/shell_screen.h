#pragma once

// The signed-in shell as QML sees it (HomeShellPage): the destinations'
// page stacks, the badges and account label, the rail's server tiles, the
// keyboard chords and the command menu.

#include "base/state/keyed_list_model.h"
#include "base/state/state_facade.h"
#include "features/shell/command_menu.h"
#include "features/shell/route_facades.h"
#include "features/shell/route_screens.h"
#include "features/shell/shell_cubit.h"
#include "shared/design/shell_size.h"

#include <array>
#include <memory>

namespace kavru::shell {

// Roles: serverId, name, picture, badgeKind ("none", "dot", "count"),
// badgeCount, selected.
class ServerTileModel final : public KeyedListModel<ShellServer> {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, PictureRole, BadgeKindRole, BadgeCountRole, SelectedRole };
    using KeyedListModel::KeyedListModel;
    void setTiles(std::vector<ShellServer> tiles, const QString& selectedId);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const ShellServer& row) const override { return row.id; }
    bool sameContent(const ShellServer& a, const ShellServer& b) const override;

private:
    QString selectedId_;
    QString previousSelectedId_;
};

// The spoken label of a server tile: the name; with ", unread" for a dot;
// with ", 1 mention" / ", N mentions" for a count.
QString serverTileSpoken(const QString& name, ServerBadgeKind badge, int count, QStringView language);

class ShellFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(int branch READ branch NOTIFY stateChanged)
    Q_PROPERTY(int chatsBadge READ chatsBadge NOTIFY stateChanged)
    Q_PROPERTY(int friendsBadge READ friendsBadge NOTIFY stateChanged)
    Q_PROPERTY(int serversBadge READ serversBadge NOTIFY stateChanged)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY stateChanged)
    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY stateChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY stateChanged)
    Q_PROPERTY(bool showsServers READ showsServers NOTIFY stateChanged)
    Q_PROPERTY(QObject* servers READ servers CONSTANT)
    Q_PROPERTY(QObject* commandMenu READ commandMenu NOTIFY commandMenuChanged)
    Q_PROPERTY(QObject* afterShell READ afterShell CONSTANT)
    // The rail's voice return mark: its facade and its view.
    Q_PROPERTY(QObject* voiceMark READ voiceMark CONSTANT)
    Q_PROPERTY(QString voiceMarkQml READ voiceMarkQml CONSTANT)
    // The voice bar above the compact tab bar: its facade and its view.
    Q_PROPERTY(QObject* voiceStrip READ voiceStrip CONSTANT)
    Q_PROPERTY(QString voiceStripQml READ voiceStripQml CONSTANT)

public:
    // `afterShell`: the facade of what the page places over itself, or null.
    ShellFacade(ShellCubit& cubit, Router& router, CommandIndexLoader& loader, PrimaryModifier primary,
                QObject* afterShell, VoiceFurniture& voice, QObject* parent = nullptr);
    ~ShellFacade() override;

    int branch() const { return cubit_.state().branch; }
    int chatsBadge() const { return cubit_.state().chatsBadge; }
    int friendsBadge() const { return cubit_.state().friendsBadge; }
    int serversBadge() const { return cubit_.state().serversBadge; }
    bool signingIn() const { return !cubit_.state().accountLabel.has_value(); }
    QString accountLabel() const { return cubit_.state().accountLabel.value_or(QString()); }
    QString userId() const { return cubit_.state().userId; }
    bool showsServers() const { return cubit_.state().showsServers; }
    QObject* servers() { return &tiles_; }
    QObject* commandMenu() { return menu_.get(); }
    QObject* afterShell() { return afterShell_; }
    QObject* voiceMark() const { return voiceMark_.get(); }
    QString voiceMarkQml() const { return voiceMarkQml_; }
    QObject* voiceStrip() const { return voiceStrip_.get(); }
    QString voiceStripQml() const { return voiceStripQml_; }

    Q_INVOKABLE QObject* branchPages(int index);
    Q_INVOKABLE void go(int index);
    Q_INVOKABLE void openServer(const QString& serverId) { cubit_.openServer(serverId); }
    Q_INVOKABLE void push(const QString& location) { router_.push(location); }
    Q_INVOKABLE void serverStripCreated() { cubit_.serverStripCreated(); }
    // A key pressed inside the shell; true when the shell took it.
    Q_INVOKABLE bool handleKey(int key, int modifiers, const QString& language);
    // `text` followed by " (", the primary shortcut of `digit` and ")".
    Q_INVOKABLE QString withShortcut(const QString& text, int digit) const;
    Q_INVOKABLE QString tileSpoken(const QString& name, const QString& badge, int count, const QString& language) const;

    // The command menu: opened (or closed when open), and its result.
    Q_INVOKABLE void toggleCommandMenu(const QString& language);
    Q_INVOKABLE void closeCommandMenu();
    // The window is compact: hits open as pages.
    Q_INVOKABLE void setCompact(bool compact) { compact_ = compact; }

signals:
    // Re-selected: the branch's first page scrolls to its top.
    void scrollToTop(int branch);
    void commandMenuChanged();

private:
    void followRouter();
    void open(const CommandHit& hit);

    ShellCubit& cubit_;
    Router& router_;
    CommandIndexLoader& loader_;
    PrimaryModifier primary_;
    QObject* afterShell_;
    bool compact_ = false;
    std::array<RoutePageModel, kShellBranches> branches_;
    ServerTileModel tiles_;
    std::unique_ptr<CommandMenuFacade> menu_;
    std::unique_ptr<QObject> voiceMark_;
    QString voiceMarkQml_;
    std::unique_ptr<QObject> voiceStrip_;
    QString voiceStripQml_;
    QMetaObject::Connection routerChanges_;
};

// The shell page's screen: its holder, its facade, the menu's loader and
// what it places over itself.
class ShellScreen final : public RouteScreen {
public:
    ShellScreen(Router& router, session::AuthSession& auth, ShellSources& sources, std::unique_ptr<RouteScreen> after,
                PrimaryModifier primary, VoiceFurniture& voice);
    ~ShellScreen() override;
    QObject* facade() override { return facade_.get(); }
    void close() override {
        cubit_.close();
        after_->close();
    }

private:
    ShellCubit cubit_;
    ShellCommandIndexLoader loader_;
    std::unique_ptr<RouteScreen> after_;
    std::unique_ptr<ShellFacade> facade_;
};

}  // namespace kavru::shell
