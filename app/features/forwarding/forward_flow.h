#pragma once

// One forward as the views run it: the picker's facade (its list, search and
// choice of up to five), then the forward itself with its progress line and
// closing toast. The views open the surfaces (ForwardingDoors.qml); every
// rule lives here and in the model beneath.

#include "base/state/keyed_list_model.h"
#include "features/forwarding/forward_picker_model.h"
#include "features/forwarding/forwarding_ports.h"
#include "shared/composer/selection_controller.h"

#include <QObject>
#include <QStringList>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "features/forwarding/forward_channel_source.h"
#include "features/forwarding/forwarder.h"
#endif

#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::forwarding {

class Forwarder;

class PickerEntriesModel final : public KeyedListModel<PickerEntry> {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, IdRole, TitleRole, SubtitleRole, CostRole };
    using KeyedListModel::KeyedListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const PickerEntry& entry) const override;
};

class ForwardPickerFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString preview READ preview CONSTANT)
    Q_PROPERTY(bool fromServer READ fromServer CONSTANT)
    Q_PROPERTY(bool hasAttachment READ hasAttachment CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(bool showsNotice READ showsNotice NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY changed)
    Q_PROPERTY(QStringList ordered READ ordered NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* entries READ entries CONSTANT)
    Q_PROPERTY(kavru::SelectionController* selection READ selection CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY changed)

public:
    ForwardPickerFacade(ForwardReads& reads, ThemeController& theme, bool fromServer, bool hasAttachment,
                        QString preview, QObject* parent = nullptr);
    ~ForwardPickerFacade() override;

    const QString& preview() const { return preview_; }
    bool fromServer() const { return model_.fromServer(); }
    bool hasAttachment() const { return model_.hasAttachment(); }
    bool loaded() const { return loaded_; }
    bool loadFailed() const { return loadFailed_; }
    bool showsNotice() const { return model_.showsServerNotice(); }
    const QString& query() const { return model_.query(); }
    void setQuery(const QString& text);
    QString emptyLine() const;
    QStringList ordered() const { return model_.ordered(); }
    QAbstractListModel* entries() { return &entries_; }
    SelectionController* selection() { return &selection_; }
    int count() const { return selection_.count(); }
    QString countLine() const;
    QString sendLabel() const;

    // The chosen targets in the order chosen.
    std::vector<ForwardTarget> targets() const { return model_.targetsFor(selection_.selected()); }
    const ForwardPickerModel& model() const { return model_; }

    // Reads the stored lists (again after a failure), then the channels of
    // servers with none stored.
    Q_INVOKABLE void load();

signals:
    void changed();

private:
    QCoro::Task<> loadLists(LifetimeGuard guard);
    void refresh();
    QString locale() const;

    ForwardReads& reads_;
    ThemeController& theme_;
    QString preview_;
    ForwardPickerModel model_;
    SelectionController selection_{kForwardLimit};
    PickerEntriesModel entries_;
    bool loaded_ = false;
    bool loadFailed_ = false;
    Lifetime lifetime_;
};

class ForwardFlow final : public QObject {
    Q_OBJECT
    Q_PROPERTY(kavru::forwarding::ForwardPickerFacade* picker READ picker CONSTANT)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY started)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    Q_PROPERTY(bool running READ running NOTIFY started)

public:
    ForwardFlow(ForwardSource source, QString preview, ForwardSends& sends, ForwardDownloads& downloads,
                ForwardReads& reads, ThemeController& theme, QObject* parent = nullptr);
    ~ForwardFlow() override;

    ForwardPickerFacade* picker() { return picker_.get(); }
    bool showsProgress() const { return showsProgress_; }
    QString progressText() const;
    bool running() const { return running_; }
    const ForwardSource& source() const { return source_; }

    // Takes the picker's choice and starts the forward; false (and nothing
    // sent) when nothing was chosen or a forward already ran.
    Q_INVOKABLE bool start();
    // Dropped once the views are done with it.
    Q_INVOKABLE void dispose() { deleteLater(); }

signals:
    void started();
    void progressChanged();
    // The closing toast.
    void finished(const QString& text, bool failure);

private:
    QCoro::Task<> run(LifetimeGuard guard, std::shared_ptr<Forwarder> forwarder);

    ForwardSource source_;
    ForwardSends& sends_;
    ForwardDownloads& downloads_;
    ThemeController& theme_;
    std::unique_ptr<ForwardPickerFacade> picker_;
    std::vector<ForwardTarget> targets_;
    bool showsProgress_ = false;
    bool running_ = false;
    bool ran_ = false;
    int index_ = 1;
    Lifetime lifetime_;
};

}  // namespace kavru::forwarding
