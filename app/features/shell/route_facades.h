#pragma once

// What QML sees of the router: the page stacks as list models, and the
// facade of the router's own pages (placeholders of screens not built yet,
// the not-found page and the launch page).

#include "base/state/keyed_list_model.h"
#include "features/shell/router.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace kavru::shell {

struct RoutePageRow {
    QString key;
    QString screen;
    QString location;
    QString qmlFile;
    bool callPage = false;
    QPointer<QObject> facade;
    bool operator==(const RoutePageRow& other) const {
        return key == other.key && screen == other.screen && location == other.location && qmlFile == other.qmlFile &&
               callPage == other.callPage && facade == other.facade;
    }
};

// One stack of pages, bottom to top. Roles: pageKey, screen, location,
// qmlFile, callPage, facade.
class RoutePageModel final : public KeyedListModel<RoutePageRow> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { KeyRole = Qt::UserRole + 1, ScreenRole, LocationRole, QmlFileRole, CallPageRole, FacadeRole };
    explicit RoutePageModel(QObject* parent = nullptr);

    void setPages(const std::vector<const RoutePage*>& pages);
    int count() const { return rowCount(); }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

protected:
    QString keyOf(const RoutePageRow& row) const override { return row.key; }
};

// The router as RouterView draws it.
class RouterFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(RoutePageModel* pages READ pages CONSTANT)
    Q_PROPERTY(QString topLocation READ topLocation NOTIFY changed)
public:
    explicit RouterFacade(Router& router, QObject* parent = nullptr);

    RoutePageModel* pages() { return &pages_; }
    QString topLocation() const { return router_.topLocation(); }

    Q_INVOKABLE void go(const QString& location) { router_.go(location); }
    Q_INVOKABLE void push(const QString& location) { router_.push(location); }
    Q_INVOKABLE bool pop() { return router_.pop(); }
    // The back action of the page `key` (a call screen closing itself).
    Q_INVOKABLE void remove(const QString& key) { router_.remove(key.toULongLong()); }

signals:
    void changed();

private:
    void follow();

    Router& router_;
    RoutePageModel pages_;
};

// The facade of a page the router draws itself.
class RoutePlaceholderFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString screen READ screen CONSTANT)
    Q_PROPERTY(QString location READ location CONSTANT)
public:
    RoutePlaceholderFacade(Router& router, QString screen, QString location, QObject* parent = nullptr);

    QString screen() const { return screen_; }
    QString location() const { return location_; }
    Q_INVOKABLE void go(const QString& location) { router_.go(location); }
    Q_INVOKABLE void push(const QString& location) { router_.push(location); }
    Q_INVOKABLE void back() { router_.pop(); }

private:
    Router& router_;
    QString screen_;
    QString location_;
};

}  // namespace kavru::shell
