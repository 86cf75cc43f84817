#pragma once

// Puts an incoming-call title in place of the page title while a call rings
// in, and gives the page its title back when the ringing stops. The desktop
// has no page title (`NoPageTitle`), so its window title never changes.

#include "core/calls/call_session.h"

#include "base/stream/stream.h"
#include "base/stream/subscription.h"

#include <QString>

#include <functional>
#include <optional>

namespace kavru::calls {

// Where a page's title is read and written.
class PageTitle {
public:
    virtual ~PageTitle() = default;
    virtual QString read() = 0;
    virtual void write(const QString& title) = 0;
};

// No page title to read or write.
class NoPageTitle final : public PageTitle {
public:
    QString read() override { return {}; }
    void write(const QString&) override {}
};

class RingingTitle {
public:
    // `ringingText` makes the title shown while a call rings in
    // (`kRingingPageTitle` in the effective language).
    RingingTitle(PageTitle& target, std::function<QString()> ringingText);

    // Applies `current`, then every session of `sessions`.
    void bind(Stream<CallSession>& sessions, const CallSession& current);
    // Stops following and gives the page its title back.
    void dispose();

private:
    void apply(const CallSession& session);

    PageTitle& target_;
    std::function<QString()> ringingText_;
    // Present exactly while a call rings in.
    std::optional<QString> remembered_;
    Subscription subscription_;
};

}  // namespace kavru::calls
