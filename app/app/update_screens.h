#pragma once

// The update card in the window's corner and the update page that replaces
// the application when the service no longer accepts this version, as QML
// sees them.

#include "platform/url/url_opener.h"
#include "shared/theme/theme_controller.h"

#include <QObject>
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "app/self_update.h"
#include "base/stream/subscription.h"
#include "core/session/app_update.h"
#endif

namespace kavru {

class UpdatePromptFacade final : public QObject {
    Q_OBJECT
    // "none", "ready", "updating", "failed".
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString address READ address CONSTANT)

public:
    UpdatePromptFacade(SelfUpdate& update, ThemeController& theme, UrlOpener& opener, QObject* parent = nullptr);

    QString stage() const;
    QString title() const;
    QString body() const;
    QString address() const { return update_.downloadAddress().value_or(QString()); }

    Q_INVOKABLE void later();
    Q_INVOKABLE void install();
    Q_INVOKABLE void close();
    Q_INVOKABLE void openAddress();

signals:
    void changed();

private:
    SelfUpdate& update_;
    ThemeController& theme_;
    UrlOpener& opener_;
    Subscription subscription_;
};

class UpdatePageFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool updating READ updating NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString failedLine READ failedLine NOTIFY changed)
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(QString noAddressLine READ noAddressLine NOTIFY changed)

public:
    UpdatePageFacade(AppUpdate required, SelfUpdate& update, ThemeController& theme, UrlOpener& opener,
                     QObject* parent = nullptr);

    QString body() const;
    bool available() const { return update_.value().available; }
    bool updating() const { return update_.value().updating; }
    bool failed() const { return update_.value().failed; }
    QString failedLine() const;
    QString address() const { return required_.updateUrl.value_or(QString()); }
    QString noAddressLine() const;

    // Installs when the program can update itself, else opens the address.
    Q_INVOKABLE void getNewVersion();
    Q_INVOKABLE void openAddress();

signals:
    void changed();

private:
    AppUpdate required_;
    SelfUpdate& update_;
    ThemeController& theme_;
    UrlOpener& opener_;
    Subscription subscription_;
};

}  // namespace kavru
