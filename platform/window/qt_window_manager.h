#pragma once

#include "base/stream/stream.h"
#include "platform/window/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace kavru {

// Over the program's main window. Events are passed on synchronously, in
// the order the toolkit reports them; lifecycle changes arrive through a
// stream (asynchronously, only when the derived state changes).
// A plain QObject (no meta-object of its own): it only owns connections.
class QtWindowManager final : public QObject, public WindowManager {
public:
    explicit QtWindowManager(QWindow& window, QObject* parent = nullptr);

    bool isFocused() const override;
    bool isMinimized() const override;
    bool isVisible() const override;
    bool isMaximized() const override;
    bool isFullScreen() const override;
    void setFullScreen(bool on) override;
    void maximize() override;
    void raise() override;
    void setMinimumSize(QSizeF size) override;
    QRectF bounds() const override;
    void setBounds(const QRectF& bounds) override;
    bool placesWindows() const override;
    std::vector<QRectF> displays() const override;
    void addListener(WindowListener* listener) override;
    void removeListener(WindowListener* listener) override;
    LifecycleState lifecycleState() const override { return lifecycle_; }
    Subscription onLifecycleState(std::function<void(LifecycleState)> listener) override;

private:
    QWindow& window() const;
    void forEach(void (WindowListener::*event)());
    void onStateChanged(Qt::WindowStates previous, Qt::WindowStates now);
    void updateLifecycle();

    QPointer<QWindow> window_;
    std::vector<WindowListener*> listeners_;
    Qt::WindowStates lastStates_;
    LifecycleState lifecycle_ = LifecycleState::resumed;
    bool detached_ = false;
    Stream<LifecycleState> lifecycleChanges_;
};

}  // namespace kavru
