#pragma once

#include <QObject>
#include <QStringList>

namespace kavru::settings {

// The settings split's selection: the known form of ids, selection by id
// (the callback runs only on a change) and the list keys.
class SettingsSelection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList ids READ ids WRITE setIds NOTIFY idsChanged)
    Q_PROPERTY(QString initialId READ initialId WRITE setInitialId NOTIFY idsChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectedIdChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIdChanged)

public:
    explicit SettingsSelection(QObject* parent = nullptr);

    QStringList ids() const { return ids_; }
    // New categories: the selection takes its known form, without the
    // callback.
    void setIds(const QStringList& ids);
    QString initialId() const { return initialId_; }
    void setInitialId(const QString& id);
    QString selectedId() const { return selectedId_; }
    int selectedIndex() const { return static_cast<int>(ids_.indexOf(selectedId_)); }

    // Selects the known form of `id`; runs the callback unless `id` was
    // already selected.
    Q_INVOKABLE void select(const QString& id);
    // Arrow Down/Up, Home, End on key-down or repeat; true when consumed.
    Q_INVOKABLE bool handleKey(int key);

signals:
    void idsChanged();
    void selectedIdChanged();
    // The selection callback.
    void selected(const QString& id);

private:
    QStringList ids_;
    QString initialId_;
    QString selectedId_;
    bool initialised_ = false;
};

}  // namespace kavru::settings
