#pragma once

#include <QString>
#include <QUrl>

class QQuickView;

namespace kavru {

// The root view's QML file.
QUrl rootViewUrl();

// Puts the root view into the main window. Returns false (and sets
// `error` to the QML errors) when it cannot be built.
bool showRootView(QQuickView& window, QString& error);

}  // namespace kavru
