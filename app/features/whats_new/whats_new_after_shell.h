#pragma once

// The "What's new" sheet over the signed-in shell: the shell's view reports
// whether it is on screen and its route the current one; once it is, and
// the user is neither in a call nor in a voice room, the notes due are
// claimed and the sheet asked for. The view reports when the sheet closed.
// Each shell page gets its own holder from `WhatsNewShellPages`.

#include "base/async/lifetime.h"
#include "base/stream/subscription.h"
#include "features/conversations/conversation_calls.h"
#include "features/shell/shell_ports.h"
#include "features/whats_new/latest_notes.h"
#include "features/whats_new/release_notes.h"
#include "features/whats_new/whats_new.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace kavru::whats_new {

// Whether the user is in a call or a voice room, and its changes.
class CallOrRoomWatch {
public:
    virtual ~CallOrRoomWatch() = default;
    virtual bool inCallOrRoom() const = 0;
    // Runs `changed` on every change of either; the subscription ends it.
    virtual std::vector<Subscription> watch(std::function<void()> changed) = 0;
};

// A call that is neither idle nor ended, or a voice room the shell shows a
// bar for (connecting, in the room, or lost).
class CallBlocOrRoomWatch final : public CallOrRoomWatch {
public:
    CallBlocOrRoomWatch(conversations::CallBloc& calls, shell::VoiceRoomWatch& rooms) : calls_(calls), rooms_(rooms) {}
    bool inCallOrRoom() const override;
    std::vector<Subscription> watch(std::function<void()> changed) override;

private:
    conversations::CallBloc& calls_;
    shell::VoiceRoomWatch& rooms_;
};

// The sheet's words in the current language: the heading, and for each
// entry an optional "Version" subheading and its notes.
QVariantMap whatsNewSheetContent(const std::vector<ReleaseNotesEntry>& entries, const AppLocalizations& texts);

class WhatsNewAfterShell final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sheetUp READ sheetUp NOTIFY sheetUpChanged)

public:
    WhatsNewAfterShell(WhatsNew& whatsNew, CallOrRoomWatch& calls, std::function<const AppLocalizations&()> texts,
                       QObject* parent = nullptr);
    ~WhatsNewAfterShell() override;

    bool sheetUp() const { return sheetUp_; }

    // The view is on screen, and its route is the current one.
    Q_INVOKABLE void setShown(bool onScreen, bool routeCurrent);
    // The sheet asked for by `showSheet` has closed, however it was closed.
    Q_INVOKABLE void sheetClosed();

signals:
    void sheetUpChanged();
    // Open the sheet with this content (see `whatsNewSheetContent`).
    void showSheet(const QVariantMap& content);
    // Open the sheet with the newest notes, asked for from the About page:
    // seen or not, and closing it marks nothing.
    void showLatest(const QVariantMap& content);

private:
    void maybeShow();
    bool mayShow() const { return onScreen_ && routeCurrent_ && !calls_.inCallOrRoom(); }

    WhatsNew& whatsNew_;
    CallOrRoomWatch& calls_;
    std::function<const AppLocalizations&()> texts_;
    std::vector<Subscription> watching_;
    bool onScreen_ = false;
    bool routeCurrent_ = false;
    bool claiming_ = false;
    bool sheetUp_ = false;
    Lifetime lifetime_;
};

// Makes the holder of each shell page over what it takes: the notes, the
// call and voice room of that moment (`calls` is asked once per page), and
// the newest notes asked for from the About page.
class WhatsNewShellPages final : public shell::AfterShell {
public:
    using CallsWatchMaker = std::function<std::unique_ptr<CallOrRoomWatch>()>;
    WhatsNewShellPages(WhatsNew& whatsNew, LatestNotesSheet& latest, std::function<const AppLocalizations&()> texts,
                       CallsWatchMaker calls);
    // The screen's facade is the page's `WhatsNewAfterShell`.
    std::unique_ptr<shell::RouteScreen> make() override;

private:
    WhatsNew& whatsNew_;
    LatestNotesSheet& latest_;
    std::function<const AppLocalizations&()> texts_;
    CallsWatchMaker calls_;
};

}  // namespace kavru::whats_new
