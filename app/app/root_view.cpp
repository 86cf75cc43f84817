#include "app/root_view.h"

#include <QQmlError>
#include <QQuickView>

namespace kavru {

QUrl rootViewUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kavru/App/RootView.qml"));
}

bool showRootView(QQuickView& window, QString& error) {
    window.setSource(rootViewUrl());
    if (window.status() != QQuickView::Ready || !window.rootObject()) {
        QStringList lines;
        for (const QQmlError& e : window.errors()) {
            lines << e.toString();
        }
        error = lines.isEmpty() ? QStringLiteral("the root view did not load") : lines.join(QLatin1Char('\n'));
        return false;
    }
    return true;
}

}  // namespace kavru
