#pragma once

#include <QQuickView>

namespace kavru::host {

// The one main window: a QQuickView whose QML engine the application
// library fills. Its root item follows the window's size.
class MainWindow : public QQuickView {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 480;
    static constexpr int kInitialWidth = 1200;
    static constexpr int kInitialHeight = 800;

    MainWindow();
};

}  // namespace kavru::host
