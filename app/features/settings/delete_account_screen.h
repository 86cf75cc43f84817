#pragma once

// The account deletion as its views see it, in a dialog or on its own
// page: the facts as rows, the one server in flight, the deletion's
// progress and the failure line in the language in force. Closing it
// closes its holder; a deletion already sent still signs the device out.

#include "base/stream/subscription.h"
#include "features/settings/delete_account_cubit.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::settings {

// "Make " + name + " the owner? …" and "Hand over " + server name.
QString handOverQuestionText(TextLanguage lang, const QString& name);
QString handOverHeadingText(TextLanguage lang, const QString& serverName);

class DeleteAccountFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    // Each owned server: id, name, icon, takenDown, busy and its candidates
    // (userId, username, displayName, name).
    Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
    // Each bot going with the account: id and name.
    Q_PROPERTY(QVariantList bots READ bots NOTIFY changed)
    Q_PROPERTY(bool serverBusy READ serverBusy NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(bool deleted READ deleted NOTIFY changed)
    Q_PROPERTY(bool passwordIncorrect READ passwordIncorrect NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(bool mayDelete READ mayDelete NOTIFY changed)

public:
    // Starts the load at once. `back` leaves the page (none in a dialog).
    DeleteAccountFacade(std::unique_ptr<DeleteAccountCubit> cubit, ThemeController& theme,
                        std::function<void()> back = {}, QObject* parent = nullptr);
    ~DeleteAccountFacade() override;

    bool loading() const { return !state().facts && !state().loadFailed; }
    bool loadFailed() const { return state().loadFailed; }
    QVariantList servers() const;
    QVariantList bots() const;
    bool serverBusy() const { return state().busyServerId.has_value(); }
    bool deleting() const { return state().deleting || state().deleted; }
    bool deleted() const { return state().deleted; }
    bool passwordIncorrect() const { return state().passwordIncorrect; }
    QString failure() const;
    bool mayDelete() const { return state().mayDelete(); }

    // The delete button: `mayDelete` and at least one character (spaces count).
    Q_INVOKABLE bool canDelete(const QString& password) const { return mayDelete() && !password.isEmpty(); }
    Q_INVOKABLE void retry();
    Q_INVOKABLE void deleteAccount(const QString& password);
    Q_INVOKABLE void passwordEdited() { cubit_->passwordEdited(); }
    Q_INVOKABLE void handOver(const QString& serverId, const QString& userId);
    Q_INVOKABLE void deleteServer(const QString& serverId);
    Q_INVOKABLE QString handOverQuestion(const QString& name) const;
    Q_INVOKABLE QString handOverHeading(const QString& serverName) const;
    Q_INVOKABLE void back() {
        if (back_) back_();
    }
    // The view has gone: nothing more is published.
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    const DeleteAccountState& state() const { return cubit_->state(); }
    TextLanguage language() const;

    std::unique_ptr<DeleteAccountCubit> cubit_;
    ThemeController& theme_;
    std::function<void()> back_;
    SubscriptionBag subscriptions_;
};

}  // namespace kavru::settings
