#pragma once

// Files dragged from the desktop onto a view, for the Qt Quick tests
// ("FileDrops"): the window gets the enter, move and drop events a desktop
// drag would bring, at the centre of an item.

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

namespace kavru::chat::test {

class FileDrops : public QObject {
    Q_OBJECT
public:
    // Drags the files over `item` and lets go. Tells whether anything under
    // the pointer took the drag ("entered") and the drop ("dropped").
    Q_INVOKABLE QVariantMap drop(QQuickItem* item, const QStringList& paths) {
        QVariantMap outcome{{QStringLiteral("entered"), false}, {QStringLiteral("dropped"), false}};
        if (!item || !item->window()) return outcome;
        QQuickWindow* window = item->window();
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QCoreApplication::sendEvent(window, &enter);
        outcome[QStringLiteral("entered")] = enter.isAccepted();
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        move.ignore();
        QCoreApplication::sendEvent(window, &move);
        QDropEvent dropped(QPointF(at), actions, &data, Qt::NoButton, Qt::NoModifier);
        dropped.ignore();
        QCoreApplication::sendEvent(window, &dropped);
        outcome[QStringLiteral("dropped")] = dropped.isAccepted();
        return outcome;
    }
};

}  // namespace kavru::chat::test
