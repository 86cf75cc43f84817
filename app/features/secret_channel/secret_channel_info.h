#pragma once

// Who reads a secret channel, and the changes the user may make: readers
// added and removed (the service answers the new list), leaving (the
// channel's local copy is cleared only once the service accepted), and
// deleting. The info dialog and the workspace's reader pane draw it.

#include "base/async/lifetime.h"
#include "features/secret_channel/secret_create_form.h"
#include "features/secret_channel/secret_forms_ports.h"
#include "features/secret_channel/secret_reader_limits.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>

namespace kavru {
class ThemeController;
}

namespace kavru::secret_channel {

struct SecretInfoOpening {
    QString serverId;
    QString serverName;
    QString channelId;
    QString channelName;
    // The user holds "manage_channels" in the channel.
    bool manager = false;
    QStringList readers;
    bool isReader = false;
};

class SecretChannelInfo final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString channelName READ channelName CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool isReader READ isReader NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // N + " readers · End-to-end encrypted" (the owner not counted).
    Q_PROPERTY(QString titleLine READ titleLine NOTIFY changed)
    // The pane's count: N + " of 50".
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(QString sectionLine READ sectionLine NOTIFY changed)
    // "" while the owner is unknown.
    Q_PROPERTY(QString ownerLine READ ownerLine NOTIFY changed)
    // The owner's row first (when a reader), then the other readers:
    // {id, label, own, owner, removable}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool offersAddReaders READ offersAddReaders NOTIFY changed)
    Q_PROPERTY(bool offersLeave READ offersLeave NOTIFY changed)
    Q_PROPERTY(bool offersDelete READ offersDelete NOTIFY changed)
    Q_PROPERTY(bool offersAddMyself READ offersAddMyself NOTIFY changed)
    Q_PROPERTY(bool outside READ outside NOTIFY changed)
    Q_PROPERTY(QStringList readers READ readers NOTIFY changed)
public:
    SecretChannelInfo(SecretChannelService& service, ThemeController& theme, SecretInfoOpening opening,
                      QObject* parent = nullptr);
    ~SecretChannelInfo() override;

    QString channelName() const { return opening_.channelName; }
    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    bool busy() const { return busy_; }
    bool isReader() const { return isReader_; }
    QString error() const { return error_; }
    QStringList readers() const { return readers_; }
    QString titleLine() const;
    QString countLine() const;
    QString sectionLine() const;
    QString ownerLine() const;
    QVariantList rows() const;
    SecretInfoControls controls() const;
    bool offersAddReaders() const { return !loading_ && controls().addReaders; }
    bool offersLeave() const { return !loading_ && controls().leave; }
    bool offersDelete() const { return !loading_ && controls().deleteChannel; }
    bool offersAddMyself() const { return !loading_ && controls().addMyself; }
    bool outside() const { return !isReader_; }

    Q_INVOKABLE void load();
    // The confirmations' words, with the names filled in.
    Q_INVOKABLE QString removeQuestion(const QString& userId) const;
    Q_INVOKABLE QString leaveQuestion() const;
    Q_INVOKABLE QString deleteQuestion() const;
    // The add-readers step over the members who may be added (owned by the
    // info); its answer adds them.
    Q_INVOKABLE QObject* readerPicker();
    Q_INVOKABLE void addMyself();
    Q_INVOKABLE void addReaders(const QStringList& userIds);
    // After the confirmations were answered yes.
    Q_INVOKABLE void remove(const QString& userId);
    Q_INVOKABLE void leave();
    Q_INVOKABLE void deleteChannel();

signals:
    void changed();
    // Left or deleted: the info closes and the channel goes.
    void gone();

private:
    // One change (add, remove, leave, delete): answers whether the info
    // stays open (false once the channel went for the user).
    using Change = std::function<QCoro::Task<bool>(LifetimeGuard)>;

    QCoro::Task<> readMembers();
    // Runs `change` unless one runs: busy meanwhile; a refusal shows its
    // line and keeps what is shown.
    void startChange(const char* what, Change change);
    QCoro::Task<> runChange(Change change);
    QCoro::Task<bool> takeReaders(LifetimeGuard guard, QCoro::Task<QStringList> answer);
    QCoro::Task<bool> leaving(LifetimeGuard guard);
    QCoro::Task<bool> deleting(LifetimeGuard guard);
    std::optional<QString> ownerId() const { return ownerOf(members_); }
    bool iAmOwner() const;
    QString labelOf(const QString& userId) const;
    const AppLocalizations& texts() const;
    QString failureLine(const std::exception_ptr& error) const;

    SecretChannelService& service_;
    ThemeController& theme_;
    SecretInfoOpening opening_;
    QStringList readers_;
    bool isReader_;
    std::vector<ServerMember> members_;
    std::optional<QString> me_;
    QString error_;
    bool loading_ = true;
    bool failed_ = false;
    bool busy_ = false;
    QPointer<SecretReaderPicker> picker_;
    Lifetime lifetime_;
};

}  // namespace kavru::secret_channel
