#pragma once

// The host program, shared by `kavru` and the end-to-end harness: the
// single-instance hand-off, the main window, the messenger, plugin and
// channel registration in their fixed order, the application library's
// entry point, the links the desktop opens us with.

#include "host/app_links_channel.h"
#include "host/link_handoff.h"
#include "host/main_window.h"

#include <QObject>
#include <QWindow>
#include <QStringList>

#include <memory>
#include <optional>

namespace kavru {
class LinkedMessengers;
}

namespace kavru::host {

inline constexpr int kExitNoAppLibrary = 3;
inline constexpr int kExitStartFailed = 4;

class HostProgram final : public QObject {
    Q_OBJECT
public:
    HostProgram();
    ~HostProgram() override;

    // Everything up to the shown window. Answers an exit code when the
    // program should end at once (0 after handing the link to a running
    // program), nothing when the event loop should run.
    std::optional<int> start(const QStringList& arguments);

    MainWindow& window() { return *window_; }

signals:
    // A link (or, empty, only a wish to come to the front) from a second start.
    void handedOver(const QString& link);

private:
    void onHandedOver(const QString& link);

    std::unique_ptr<MainWindow> window_;
    LinkedMessengers* messengers_ = nullptr;
    std::unique_ptr<AppLinksChannel> links_;
    HandoffServer handoff_;
};

// What a hand-over from a second start does to the window: it comes back
// from the taskbar if minimised or hidden, is raised and asks for the focus.
void bringToFront(QWindow& window);

// The data folder that keys the single instance (the application's data
// location, as the application library sees it).
QString dataFolder();

// The whole program: application object, start, event loop.
int runHost(int argc, char** argv);

}  // namespace kavru::host
