#pragma once

// The two steps that create a secret channel: the readers are picked among
// the server's people (at most 50 besides the owner, the user counted
// unless the user owns the server), then the channel is named and created.
// A refusal for a full channel goes back to the readers.

#include "base/async/lifetime.h"
#include "features/secret_channel/secret_forms_ports.h"
#include "features/secret_channel/secret_reader_limits.h"
#include "l10n/app_localizations.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace kavru {
class ThemeController;
}

namespace kavru::secret_channel {

// The summary of the name step.
QString secretChannelSummaryLine(const AppLocalizations& texts, const std::optional<QString>& ownerName, int count);

class SecretCreateForm final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY changed)
    // The candidates shown: {id, label, checked}.
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
    // "You", then the owner's name when someone else owns the server.
    Q_PROPERTY(QStringList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString pickLine READ pickLine NOTIFY changed)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(bool full READ full NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
public:
    SecretCreateForm(SecretChannelService& service, ThemeController& theme, QString serverId,
                     QObject* parent = nullptr);
    ~SecretCreateForm() override;

    int step() const { return step_; }
    QString stepTitle() const;
    QVariantList candidates() const;
    QStringList chips() const;
    QString pickLine() const;
    QString countLine() const;
    int chosenCount() const;
    bool full() const;
    QString summary() const;
    QString errorLine() const { return errorLine_; }
    bool busy() const { return busy_; }
    bool nextEnabled() const { return !busy_ && !full(); }
    QString query() const { return query_; }
    void setQuery(const QString& query);
    QString name() const { return name_; }
    void setName(const QString& name);
    QStringList chosen() const { return chosen_; }

    // Reads the members and the user (on opening).
    Q_INVOKABLE void load();
    Q_INVOKABLE void toggle(const QString& userId);
    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    Q_INVOKABLE void create();

signals:
    void changed();
    // The channel was made: the form closes.
    void done();

private:
    QCoro::Task<> loading();
    QCoro::Task<> creating(QString name);
    std::optional<QString> ownerId() const;
    std::optional<QString> ownerName() const;
    bool userIsOwner() const;
    const AppLocalizations& texts() const;

    SecretChannelService& service_;
    ThemeController& theme_;
    QString serverId_;
    std::vector<ServerMember> members_;
    std::optional<QString> me_;
    int step_ = 0;
    QStringList chosen_;
    QString query_;
    QString name_;
    QString errorLine_;
    bool busy_ = false;
    Lifetime lifetime_;
};

// The add-readers step: picks members for an existing channel, at most 50
// readers besides the owner after adding (exactly 50 allowed), and answers
// the picked ids in picking order.
class SecretReaderPicker final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
    // The picked members: {id, label}, in picking order.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(bool full READ full NOTIFY changed)
    Q_PROPERTY(QString addLabel READ addLabel NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
public:
    SecretReaderPicker(std::vector<ServerMember> candidates, int alreadyChosen, ThemeController& theme,
                       QObject* parent = nullptr);

    QVariantList candidates() const;
    QVariantList chips() const;
    int after() const { return alreadyChosen_ + static_cast<int>(chosen_.size()); }
    bool full() const { return overReaderLimit(after()); }
    QString countLine() const;
    QString addLabel() const;
    bool canAdd() const { return !chosen_.isEmpty() && !full(); }
    QString query() const { return query_; }
    void setQuery(const QString& query);

    Q_INVOKABLE void toggle(const QString& userId);
    Q_INVOKABLE void confirm();

signals:
    void changed();
    void answered(const QStringList& userIds);

private:
    const AppLocalizations& texts() const;

    std::vector<ServerMember> candidates_;
    int alreadyChosen_;
    ThemeController& theme_;
    QStringList chosen_;
    QString query_;
};

}  // namespace kavru::secret_channel
