#pragma once

#include "app/memory_return.h"
#include "app/startup_sequence.h"
#include "features/voice/voice_moderation.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>
#include <QString>
#include <QUrl>

class QQuickView;

namespace kavru::shell {
class ViewDoors;
}  // namespace kavru::shell

namespace kavru {

class ServiceRegistry;
class RootFacade;
class AppLinkDoor;

inline constexpr int kStartupFailedExitCode = 12;

// The root view's QML file. It draws the launch page until the start has
// finished, then the application, or the start-up failure.
QUrl rootViewUrl();

// Puts the root view, showing its launch page, into the main window.
// Returns false (and sets `error` to the QML errors) when it cannot be built.
bool showLaunchPage(QQuickView& window, QString& error);

// Toasts of the voice room shown over the whole window.
class DoorsToastShelf final : public voice::ToastShelf {
public:
    explicit DoorsToastShelf(shell::ViewDoors& doors) : doors_(doors) {}
    void showToast(const QString& text) override;

private:
    shell::ViewDoors& doors_;
};

// What the program's start shows in the main window.
class ProgramStartupView final : public StartupView {
public:
    ProgramStartupView(QQuickView& window, ServiceRegistry& registry);
    ~ProgramStartupView() override;

    void showRootView() override;
    // In the system's language (the preferences may not have loaded):
    // what failed, and "Quit". Quitting or closing the window ends the
    // program with kStartupFailedExitCode.
    void showStartupFailure(const StartupFailure& failure) override;

    RootFacade* facade() const;

    // Runs `show` once the launch page's first frame is on screen (at once
    // when it already is).
    void afterFirstFrame(std::function<void()> show);

private:
    QQuickView& window_;
    ServiceRegistry& registry_;
    QPointer<RootFacade> facade_;
    std::unique_ptr<AppLinkDoor> door_;
    std::unique_ptr<DoorsToastShelf> toastShelf_;
    std::unique_ptr<voice::VoiceModerationToasts> moderationToasts_;
    std::unique_ptr<ProcessFreedMemory> freedMemory_;
    std::unique_ptr<MemoryReturn> memoryReturn_;
    QMetaObject::Connection firstFrame_;
    bool framed_ = false;
    std::vector<std::function<void()>> pending_;
};

}  // namespace kavru
