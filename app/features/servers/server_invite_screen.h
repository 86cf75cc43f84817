#pragma once

// A server's shared invite code as QML sees it, in a dialog or on the page
// "/servers/{id}/invite": the code and its link as the service sent them,
// copying the link, and replacing the code for members who manage the
// server.

#include <QObject>
#include <QRectF>
#include <QString>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "core/community/server_members.h"
#include "core/network/invite_api.h"
#include "features/servers/servers_ports.h"
#endif

#include <optional>

namespace kavru {
class ThemeController;
}

namespace kavru::servers {

// A server's one shared code. Failures are thrown.
class ServerInviteCodes {
public:
    virtual ~ServerInviteCodes() = default;
    virtual QCoro::Task<ServerInviteCode> sharedCode(QString serverId) = 0;
    // A new code; the old one stops working.
    virtual QCoro::Task<ServerInviteCode> regenerate(QString serverId) = 0;
};

class ApiServerInviteCodes final : public ServerInviteCodes {
public:
    explicit ApiServerInviteCodes(ServerInviteApi& api) : api_(api) {}
    QCoro::Task<ServerInviteCode> sharedCode(QString serverId) override;
    QCoro::Task<ServerInviteCode> regenerate(QString serverId) override;

private:
    ServerInviteApi& api_;
};

// Where an invite link goes besides the screen.
class InviteLinkOut {
public:
    virtual ~InviteLinkOut() = default;
    // Plain text on the clipboard.
    virtual void copy(const QString& text) = 0;
    // Whether the system has a share sheet (Linux has none).
    virtual bool shareOffered() const = 0;
    // The share sheet, anchored at the button's rectangle when known.
    virtual void share(const QString& text, std::optional<QRectF> anchor) = 0;
};

// The system clipboard; no share sheet.
class SystemInviteLinkOut final : public InviteLinkOut {
public:
    void copy(const QString& text) override;
    bool shareOffered() const override { return false; }
    void share(const QString&, std::optional<QRectF>) override {}
};

// Whether the user may replace a server's code: the list's row when it
// holds the server (permissions change while a screen is open), else the
// permissions the screen was opened with.
bool mayRegenerateInvite(const community::LiveServerPermissions& live, const ServerRouteArgs& args);

class ServerInviteFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serverId READ serverId CONSTANT)
    Q_PROPERTY(QString serverName READ serverName CONSTANT)
    Q_PROPERTY(bool mayRegenerate READ mayRegenerate CONSTANT)
    Q_PROPERTY(bool shareOffered READ shareOffered CONSTANT)
    // Set from opening until the code is read, and while a new one is asked.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    // The failed read's line, shown in place of the code.
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    // "Invite to {name}" (the dialog) and "Anyone with this code can join
    // {name}." (the page).
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY textsChanged)
    Q_PROPERTY(QString pageIntro READ pageIntro NOTIFY textsChanged)

public:
    // Every reference must outlive the facade.
    ServerInviteFacade(ServerInviteCodes& codes, InviteLinkOut& out, ServersNavigator& navigator,
                       ThemeController& theme, QString serverId, QString serverName, bool mayRegenerate,
                       QObject* parent = nullptr);
    ~ServerInviteFacade() override;

    QString serverId() const { return serverId_; }
    QString serverName() const { return serverName_; }
    bool mayRegenerate() const { return mayRegenerate_; }
    bool shareOffered() const { return out_.shareOffered(); }
    bool busy() const { return busy_; }
    QString code() const { return code_ ? code_->code : QString(); }
    QString link() const { return code_ ? code_->inviteUrl : QString(); }
    QString failure() const { return failure_; }
    QString dialogTitle() const;
    QString pageIntro() const;

    // Reads the code once; later calls do nothing.
    Q_INVOKABLE void load();
    // Asks for a new code (after the view's confirmation); nothing while
    // busy or without the right.
    Q_INVOKABLE void regenerate();
    // The link, never the bare code, then the toast "Invite link copied".
    Q_INVOKABLE void copyLink();
    // The share sheet anchored at the button's rectangle in the window; a
    // button not laid out yet (no size) gives no anchor.
    Q_INVOKABLE void shareLink(qreal x, qreal y, qreal width, qreal height);
    // The page's back button.
    Q_INVOKABLE void back() { navigator_.back(); }

signals:
    void changed();
    void textsChanged();
    void toast(const QString& text);

private:
    QCoro::Task<> run(bool fresh);

    ServerInviteCodes& codes_;
    InviteLinkOut& out_;
    ServersNavigator& navigator_;
    ThemeController& theme_;
    QString serverId_;
    QString serverName_;
    bool mayRegenerate_;
    bool loaded_ = false;
    bool busy_ = true;
    std::optional<ServerInviteCode> code_;
    QString failure_;
    Lifetime lifetime_;
};

}  // namespace kavru::servers
