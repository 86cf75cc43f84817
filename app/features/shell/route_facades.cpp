#include "features/shell/route_facades.h"

#include <QQmlEngine>

namespace kavru::shell {

RoutePageModel::RoutePageModel(QObject* parent) : KeyedListModel(parent) {
    connect(this, &QAbstractItemModel::rowsInserted, this, &RoutePageModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &RoutePageModel::countChanged);
}

void RoutePageModel::setPages(const std::vector<const RoutePage*>& pages) {
    std::vector<RoutePageRow> rows;
    rows.reserve(pages.size());
    for (const RoutePage* page : pages) {
        // The router owns every page's facade; views only borrow it.
        if (page->view && page->view->facade()) {
            QQmlEngine::setObjectOwnership(page->view->facade(), QQmlEngine::CppOwnership);
        }
        rows.push_back(RoutePageRow{QString::number(page->key), page->screen, page->location, page->qmlFile,
                                    page->kind == RouteKind::call,
                                    page->view ? QPointer<QObject>(page->view->facade()) : QPointer<QObject>()});
    }
    setRows(std::move(rows));
}

QVariant RoutePageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const RoutePageRow& row = rowAt(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case ScreenRole:
        return row.screen;
    case LocationRole:
        return row.location;
    case QmlFileRole:
        return row.qmlFile;
    case CallPageRole:
        return row.callPage;
    case FacadeRole:
        return QVariant::fromValue(row.facade.data());
    default:
        return {};
    }
}

QHash<int, QByteArray> RoutePageModel::roleNames() const {
    return {{KeyRole, "pageKey"},     {ScreenRole, "screen"},     {LocationRole, "location"},
            {QmlFileRole, "qmlFile"}, {CallPageRole, "callPage"}, {FacadeRole, "facade"}};
}

RouterFacade::RouterFacade(Router& router, QObject* parent) : QObject(parent), router_(router) {
    connect(&router_, &Router::changed, this, &RouterFacade::follow);
    follow();
}

void RouterFacade::follow() {
    pages_.setPages(router_.pages());
    emit changed();
}

RoutePlaceholderFacade::RoutePlaceholderFacade(Router& router, QString screen, QString location, QObject* parent)
    : QObject(parent), router_(router), screen_(std::move(screen)), location_(std::move(location)) {}

}  // namespace kavru::shell
