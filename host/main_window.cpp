/*
 * Sets the title, a minimum of 720 by 480 and a first size of 1200 by 800, and loads no QML
 * itself.
 */
#include "host/main_window.h"

namespace kavru::host {

MainWindow::MainWindow() {
    setTitle(QStringLiteral("Kavru"));
    setResizeMode(QQuickView::SizeRootObjectToView);
    setMinimumSize(QSize(kMinimumWidth, kMinimumHeight));
    resize(kInitialWidth, kInitialHeight);
}

}  // namespace kavru::host
