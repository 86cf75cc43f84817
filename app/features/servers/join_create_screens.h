#pragma once

// Joining and creating a server as QML sees them: the join flow (code
// entry, preview) and the create form, each in a dialog or on a page.

#include "base/state/state_facade.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "core/community/join_server_bloc.h"
#include "features/servers/create_server_form.h"
#include "features/servers/servers_ports.h"
#endif

#include <memory>
#include <optional>

namespace kavru {
class ThemeController;
}

namespace kavru::servers {

// The invite code field's input, upper-cased as it is typed or pasted
// (locale-independent: codes are Latin letters and digits).
class UpperCaseFormatter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QString formatEditUpdate(const QString& text) const { return text.toUpper(); }
};

class JoinServerFacade final : public StateFacade {
    Q_OBJECT
    // "entry", "checking", "ready", "joining" or "joined".
    Q_PROPERTY(QString stage READ stage NOTIFY stateChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(QString previewName READ previewName NOTIFY stateChanged)
    Q_PROPERTY(QString previewSubtitle READ previewSubtitle NOTIFY stateChanged)
    // The code the flow was opened with (canonical when it is a code).
    Q_PROPERTY(QString initialCode READ initialCode CONSTANT)

public:
    // A given code is looked up at once. References must outlive the facade.
    JoinServerFacade(std::unique_ptr<community::JoinServerBloc> bloc, community::ServerListActions& list,
                     ServersNavigator& navigator, ThemeController& theme, const QString& code,
                     QObject* parent = nullptr);
    ~JoinServerFacade() override;

    QString stage() const;
    QString failureText() const;
    QString previewName() const;
    QString previewSubtitle() const;
    QString initialCode() const { return initialCode_; }

    // Looks the trimmed code up; nothing for an empty one or while a
    // look-up runs.
    Q_INVOKABLE void submit(const QString& text);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void restart();
    // Opens the joined server (the list is read again first).
    Q_INVOKABLE void openJoined();
    Q_INVOKABLE void back();

signals:
    // Once, when the flow has joined (or found the user already in it).
    void joined();

private:
    void onState(const community::JoinServerState& state);
    const ServerInvitePreview* preview() const;

    std::unique_ptr<community::JoinServerBloc> bloc_;
    community::ServerListActions& list_;
    ServersNavigator& navigator_;
    ThemeController& theme_;
    QString initialCode_;
    std::optional<ServerInvitePreview> lastPreview_;
    bool joinedTold_ = false;
};

class CreateServerFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString nameError READ nameError NOTIFY stateChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)

public:
    CreateServerFacade(std::unique_ptr<CreateServerForm> form, ServersNavigator& navigator, ThemeController& theme,
                       QObject* parent = nullptr);
    ~CreateServerFacade() override;

    bool busy() const { return form_->state().busy; }
    QString nameError() const;
    QString failureText() const;

    Q_INVOKABLE void submit(const QString& text);
    Q_INVOKABLE void edited() { form_->edited(); }
    // Opens the created server.
    Q_INVOKABLE void openCreated();
    Q_INVOKABLE void back();

signals:
    // Once, when the service created the server.
    void created();

private:
    std::unique_ptr<CreateServerForm> form_;
    ServersNavigator& navigator_;
    ThemeController& theme_;
    bool createdTold_ = false;
};

}  // namespace kavru::servers
