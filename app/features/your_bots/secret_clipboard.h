#pragma once

// A secret key on the clipboard: written with the hint that asks clipboard
// managers not to keep it, and taken off again 60 s later (on the injected
// clock) when the clipboard, or the X11 primary selection, still holds it.
// A later copy of anything else survives. Closing the guard (quitting)
// clears at once.

#include "base/bytes/bytes.h"
#include "base/time/clock.h"

#include <QString>

namespace kavru::your_bots {

// The system clipboard as the guard uses it.
class ClipboardBoard {
public:
    virtual ~ClipboardBoard() = default;
    // text/plain with "x-kde-passwordManagerHint" = "secret".
    virtual void writeSecret(const QString& text) = 0;
    // The plain text held by the clipboard, or by the primary selection.
    virtual QString text(bool selection) const = 0;
    virtual void clear(bool selection) = 0;
};

class SecretClipboard {
public:
    static constexpr int64_t kClearAfterMs = 60'000;

    SecretClipboard(ClipboardBoard& board, Clock& clock) : board_(board), clock_(clock) {}
    ~SecretClipboard() { clearNow(); }
    SecretClipboard(const SecretClipboard&) = delete;
    SecretClipboard& operator=(const SecretClipboard&) = delete;

    void copy(const QString& secret);
    // Takes the copied secret off the clipboard and the selection where they
    // still hold it.
    void clearNow();

private:
    ClipboardBoard& board_;
    Clock& clock_;
    SecureBytes held_;
    TimerHandle timer_;
};

// The guard's board over the application's clipboard.
class SystemClipboardBoard final : public ClipboardBoard {
public:
    void writeSecret(const QString& text) override;
    QString text(bool selection) const override;
    void clear(bool selection) override;
};

}  // namespace kavru::your_bots
