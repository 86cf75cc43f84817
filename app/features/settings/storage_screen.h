#pragma once

// The storage category: the attachment files this device keeps, split by
// whether the service can still send them again, each freed on its own.
// One read when made and one per reload (the "Try again" button, or after
// a file was freed); nothing else refreshes it.

#include "base/async/lifetime.h"
#include "features/account/account_ports.h"
#include "features/settings/settings_ports.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace kavru {
class Clock;
class ThemeController;
}  // namespace kavru

namespace kavru::settings {

// The sections flattened for a lazy list: each section's header row, then
// its files; the last file of a section carries the divider.
class StorageRowsModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        RowRole = Qt::UserRole + 1,  // "section" or "file"
        KindRole,
        KeyRole,
        TitleRole,
        NoteRole,
        TotalRole,
        StorageKeyRole,
        ConversationIdRole,
        NameRole,
        SizeRole,
        LastRole,
    };
    struct Row {
        bool section = false;
        QString kind;
        QString key;
        QString title;
        QString note;
        QString total;
        QString storageKey;
        QString conversationId;
        QString name;
        QString size;
        bool last = false;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void replace(std::vector<Row> rows);

private:
    std::vector<Row> rows_;
};

class StorageBodyFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // Up to two sections, each only with files: kind ("refetchable" or
    // "onlyCopy"), key, title, note, total and its files (storageKey,
    // conversationId, name, size).
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    // The same sections as rows, made again on every change.
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

public:
    // Starts the first read at once.
    StorageBodyFacade(StoredMediaFiles& files, Clock& clock, ThemeController& theme,
                      account::AccountNavigator& navigator, QObject* parent = nullptr);

    bool loading() const { return !files_ && !failed_; }
    bool failed() const { return failed_; }
    bool empty() const;
    // Split at the time of asking.
    QVariantList sections() const;
    QAbstractItemModel* rows() { return &rows_; }

    Q_INVOKABLE void reload();
    // Frees the listed file; the view has asked first for an only copy.
    Q_INVOKABLE void free(const QString& storageKey, const QString& conversationId);
    Q_INVOKABLE QString onlyCopyQuestion(const QString& fileName) const;
    Q_INVOKABLE void back() { navigator_.pop(); }

signals:
    void changed();
    void toast(const QString& text, bool failure);

private:
    QCoro::Task<> read();
    QCoro::Task<> remove(storage::MediaFile file);
    bool turkish() const;
    void refreshRows();

    StoredMediaFiles& store_;
    Clock& clock_;
    ThemeController& theme_;
    account::AccountNavigator& navigator_;
    std::optional<std::vector<storage::MediaFile>> files_;
    bool failed_ = false;
    StorageRowsModel rows_;
    Lifetime lifetime_;
};

}  // namespace kavru::settings
