/*
 * Resolves locations through redirects into rows of the route table and keeps the resulting pages
 * in stacks. Pages live in base_, in one stack per shell branch, and in pushed_, which lies over
 * whichever of the two is showing. go() and push() first resolve the location, then build pages
 * through pageFor() and makePage(). A page that leaves goes through retire(), which closes its
 * view and queues its callback. Code that changes the stacks must finish with settle(), which
 * announces the change and only then runs the queued callbacks.
 */
#include "features/shell/router.h"

#include "features/shell/route_rules.h"
#include "features/shell/route_facades.h"

#include "base/log/log.h"

#include <QTimer>

namespace kavru::shell {

// Calls step once more than the limit allows redirects, to learn whether the last location is
// final. With a limit of 5, five redirects are followed and a sixth target gives nothing, which
// also ends a loop between two locations.
std::optional<QString> followRedirects(QString location,
                                       const std::function<std::optional<QString>(const QString&)>& step, int limit) {
    for (int redirects = 0;; ++redirects) {
        std::optional<QString> next = step(location);
        if (!next) return location;
        if (redirects == limit) return std::nullopt;
        location = std::move(*next);
    }
}

void RouteScreens::add(RouteScreenEntry entry) {
    for (const RouteScreenEntry& existing : entries_) {
        if (existing.screen == entry.screen)
            throw RouteRefused("the route screen \"" + entry.screen.toStdString() + "\" is registered twice");
    }
    entries_.push_back(std::move(entry));
}

// Entries are added one at a time, so when a duplicate throws, those before it in the list stay
// registered.
void RouteScreens::add(std::vector<RouteScreenEntry> entries) {
    for (RouteScreenEntry& entry : entries) add(std::move(entry));
}

// The pointer refers into entries_, so use it at once and do not keep it across an add().
const RouteScreenEntry* RouteScreens::find(const QString& screen) const {
    for (const RouteScreenEntry& entry : entries_) {
        if (entry.screen == screen) return &entry;
    }
    return nullptr;
}

void RouteScreens::addRedirect(const QString& screen, RouteRedirect redirect) {
    for (const auto& held : redirects_) {
        if (held.first == screen)
            throw RouteRefused("the route screen \"" + screen.toStdString() + "\" has a redirect already");
    }
    redirects_.emplace_back(screen, std::move(redirect));
}

// An empty function held for the screen counts as no redirect.
std::optional<QString> RouteScreens::redirectOf(const QString& screen, const RouteParams& params) const {
    for (const auto& [name, redirect] : redirects_) {
        if (name == screen && redirect) return redirect(params);
    }
    return std::nullopt;
}

// Both references are kept, so the session and the screen registry must outlive the router. The
// first page is built here, so a screen registered later is not used for it. "/" runs through the
// same redirects as other locations, so the session state may pick a different first page.
Router::Router(session::AuthSession& auth, RouteScreens& screens, QObject* parent)
    : QObject(parent), auth_(auth), screens_(screens) {
    authStates_ = auth_.states().listen([this](const session::AuthState&) { refresh(); });
    go(QStringLiteral("/"));
}

Router::~Router() {
    // Cancelled first so that a session change cannot start a navigation while the stacks are
    // being emptied. Nothing calls settle() here, so callbacks queued by retireAll() are dropped
    // without running.
    authStates_.cancel();
    retireAll(pushed_);
    for (auto& stack : branches_) retireAll(stack);
    retireAll(base_);
}

bool Router::signedIn() const {
    return session::isSignedIn(auth_.state());
}

bool Router::initial() const {
    return std::holds_alternative<session::AuthInitial>(auth_.state());
}

// A screen's own check decides when it has one, and it is asked about an empty extra too. Without
// a check, or for an unregistered screen, having some extra is enough.
bool Router::acceptsExtra(const QString& screen, const std::any& extra) const {
    const RouteScreenEntry* entry = screens_.find(screen);
    if (entry != nullptr && entry->acceptsExtra) return entry->acceptsExtra(extra);
    return extra.has_value();
}

// The session state is read once, so each redirect step judges by the same answer. A result
// without a match means either that no row fits or that there were too many redirects; callers
// show the not-found page for both.
Router::Resolved Router::resolve(const QString& location, std::any extra) const {
    const bool signedIn = this->signedIn();
    const bool initial = this->initial();
    bool redirected = false;
    std::optional<QString> landed = followRedirects(location, [&](const QString& at) -> std::optional<QString> {
        const QString path = pathOf(at);
        // The session's redirect comes before matching, so it also applies to paths that no row
        // matches.
        if (std::optional<QString> target = authRedirect(signedIn, path, initial)) {
            redirected = true;
            return target;
        }
        const std::optional<RouteMatch> match = matchRoute(path);
        if (!match) return std::nullopt;
        const RouteRow& leaf = routeTable()[static_cast<std::size_t>(match->chain.back())];
        if (std::optional<QString> target = screens_.redirectOf(QString::fromLatin1(leaf.screen), match->params)) {
            redirected = true;
            return target;
        }
        if (leaf.withoutExtra == WithoutExtra::redirects &&
            !acceptsExtra(QString::fromLatin1(leaf.screen), redirected ? std::any{} : extra)) {
            redirected = true;
            return QString::fromLatin1(leaf.fallback);
        }
        return std::nullopt;
    });
    if (!landed) return Resolved{location, {}, std::nullopt};
    if (redirected) extra.reset();
    Resolved resolved{*landed, std::move(extra), matchRoute(pathOf(*landed))};
    return resolved;
}

// location is the page's own place in the stack, while asked is the full location requested; they
// differ for a parent page, whose screen is still told what was asked. Without a registered maker,
// or when the maker returns null, the placeholder is shown, so the returned page has a view.
RoutePage Router::makePage(const QString& screen, const QString& location, const QString& asked, RouteKind kind,
                           RouteParams params, std::any extra) {
    RoutePage page;
    page.key = nextKey_++;
    page.screen = screen;
    page.location = location;
    page.kind = kind;
    page.params = std::move(params);
    page.extra = std::move(extra);
    if (const RouteScreenEntry* entry = screens_.find(screen); entry != nullptr && entry->make) {
        const RouteContext context{asked, pathOf(asked), page.params, page.extra, *this};
        try {
            page.view = std::shared_ptr<RouteScreen>(entry->make(context));
            const QString own = page.view ? page.view->qmlFile() : QString();
            page.qmlFile = own.isEmpty() ? entry->qmlFile : own;
        } catch (const std::exception& e) {
            // A screen that cannot be made is a routing error: the not-found
            // page shows instead, and the caller's navigation goes on.
            log::warning(
                "Router",
                QStringLiteral("the screen %1 could not be made: %2").arg(screen, QString::fromUtf8(e.what())));
            // The check stops endless recursion: if the not-found screen itself fails to build,
            // the code falls through to the placeholder.
            if (screen != QString::fromLatin1(kNotFoundScreen)) {
                RoutePage notFound = makePage(QString::fromLatin1(kNotFoundScreen), pathOf(asked), asked, kind, {}, {});
                // The replacement keeps the failed page's location but carries the not-found
                // screen name, so replaceStack() does not take it for the wanted screen and tries
                // to build that again next time.
                notFound.location = location;
                return notFound;
            }
        }
    }
    if (!page.view) {
        page.view = std::make_shared<FacadeScreen>(std::make_unique<RoutePlaceholderFacade>(*this, screen, location));
        page.qmlFile = QString::fromLatin1(kPlaceholderFile);
    }
    return page;
}

RoutePage Router::pageFor(const RouteRow& entry, const Resolved& resolved, const QString& ownLocation) {
    QString screen = QString::fromLatin1(entry.screen);
    // The page then carries the fallback's name, not the route's. A server opened without an
    // accepted extra becomes a "server-list" page located at the server's path.
    if (entry.withoutExtra == WithoutExtra::showsFallback && !acceptsExtra(screen, resolved.extra)) {
        screen = QString::fromLatin1(entry.fallback);
    }
    RouteParams params = resolved.match->params;
    const RouteParams query = queryOf(resolved.location);
    // Query values go in after the path parameters, so where both use a name the query's value is
    // the one kept.
    for (auto it = query.begin(); it != query.end(); ++it) params.insert(it.key(), it.value());
    return makePage(screen, ownLocation, resolved.location, entry.kind, std::move(params), resolved.extra);
}

// Makes `stack` the pages of the resolved chain from index `from` on,
// keeping the pages it already has for the same screen at the same place
// when no new extra comes with the navigation.
void Router::replaceStack(std::vector<RoutePage>& stack, const Resolved& resolved, std::size_t from) {
    // Needs a resolved location that has a match.
    const std::vector<int>& chain = resolved.match->chain;
    std::size_t kept = 0;
    for (std::size_t i = from; i < chain.size(); ++i) {
        const RouteRow& entry = routeTable()[static_cast<std::size_t>(chain[i])];
        const QString own =
            i + 1 == chain.size() ? pathOf(resolved.location) : locationOf(entry, resolved.match->params);
        const std::size_t at = i - from;
        const bool same = at < stack.size() && kept == at && !resolved.extra.has_value() && stack[at].location == own &&
                          stack[at].screen == QString::fromLatin1(entry.screen);
        if (same) {
            ++kept;
            continue;
        }
        // From the first difference on, everything above goes too, top page first, so no old page
        // is left standing over a new one.
        while (stack.size() > at) {
            retire(stack.back());
            stack.pop_back();
        }
        stack.push_back(pageFor(entry, resolved, own));
        ++kept;
    }
    const std::size_t wanted = chain.size() - from;
    // Removes pages beyond the chain: going from "/servers/42" back to "/servers" keeps the first
    // page and retires the second.
    while (stack.size() > wanted) {
        retire(stack.back());
        stack.pop_back();
    }
}

void Router::go(const QString& location, std::any extra) {
    const Resolved resolved = resolve(location, std::move(extra));
    retireAll(pushed_);
    if (!resolved.match) {
        // dropShell() does nothing outside the shell, so base_ is emptied separately.
        dropShell();
        retireAll(base_);
        base_.push_back(makePage(QString::fromLatin1(kNotFoundScreen), pathOf(location), location, RouteKind::page,
                                 queryOf(location), {}));
        settle();
        return;
    }
    const RouteRow& leaf = routeTable()[static_cast<std::size_t>(resolved.match->chain.back())];
    if (leaf.kind == RouteKind::shell) {
        ensureShell();
        branch_ = leaf.branch;
        // Only the target branch is rebuilt; the other branches keep their stacks.
        replaceStack(branches_[static_cast<std::size_t>(branch_)], resolved, 0);
    } else {
        dropShell();
        replaceStack(base_, resolved, 0);
    }
    settle();
}

// Only the matched row gets a page, not its parents, and no existing page is reused, so pushing a
// location twice stacks two pages.
void Router::push(const QString& location, std::any extra, std::function<void()> onPopped) {
    const Resolved resolved = resolve(location, std::move(extra));
    if (resolved.match && pathOf(resolved.location) != pathOf(location)) {
        // Redirected: the redirect's target replaces the stack, and nothing
        // was pushed that could be popped later.
        go(resolved.location, resolved.extra);
        if (onPopped) onPopped();
        return;
    }
    RoutePage page;
    if (!resolved.match) {
        page = makePage(QString::fromLatin1(kNotFoundScreen), pathOf(location), location, RouteKind::page,
                        queryOf(location), {});
    } else {
        const RouteRow& leaf = routeTable()[static_cast<std::size_t>(resolved.match->chain.back())];
        page = pageFor(leaf, resolved, pathOf(resolved.location));
        // A shell route joins its branch only while nothing is pushed over the shell. Otherwise it
        // would land beneath the pushed pages and stay hidden, so it goes on top of them instead.
        if (leaf.kind == RouteKind::shell && shell_ && pushed_.empty()) {
            page.onPopped = std::move(onPopped);
            branch_ = leaf.branch;
            branches_[static_cast<std::size_t>(branch_)].push_back(std::move(page));
            settle();
            return;
        }
    }
    page.onPopped = std::move(onPopped);
    pushed_.push_back(std::move(page));
    settle();
}

bool Router::canPop() const {
    if (!pushed_.empty()) return true;
    if (shell_) return branches_[static_cast<std::size_t>(branch_)].size() > 1;
    return base_.size() > 1;
}

// Tries the pushed pages first, then the current branch or, outside the shell, base_. It does not
// move on to another branch, and canPop() must follow the same order.
bool Router::pop() {
    if (!pushed_.empty()) {
        retire(pushed_.back());
        pushed_.pop_back();
    } else if (shell_ && branches_[static_cast<std::size_t>(branch_)].size() > 1) {
        auto& stack = branches_[static_cast<std::size_t>(branch_)];
        retire(stack.back());
        stack.pop_back();
    } else if (!shell_ && base_.size() > 1) {
        retire(base_.back());
        base_.pop_back();
    } else {
        return false;
    }
    settle();
    return true;
}

void Router::remove(quint64 pageKey) {
    auto removeFrom = [&](std::vector<RoutePage>& stack, bool keepOne) {
        for (auto it = stack.begin(); it != stack.end(); ++it) {
            if (it->key != pageKey) continue;
            // The last page of a branch or of base_ stays, so the window is not left without one.
            // Pushed pages may all go, since something lies beneath them.
            if (keepOne && stack.size() == 1) return false;
            retire(*it);
            stack.erase(it);
            return true;
        }
        return false;
    };
    bool removed = removeFrom(pushed_, false);
    for (auto& stack : branches_) removed = removed || removeFrom(stack, true);
    // While the shell shows, base_ holds the shell page itself, which only dropShell() takes away.
    if (!shell_) removed = removed || removeFrom(base_, true);
    if (removed)
        settle();
    else
        runPopped();
}

void Router::goBranch(int index, bool reset) {
    if (index < 0 || index >= kShellBranches) return;
    if (!shell_) {
        go(branchRoot(index));
        return;
    }
    auto& stack = branches_[static_cast<std::size_t>(index)];
    // A branch not visited yet is empty and gets its root page here. With reset, replaceStack()
    // keeps the root page if it is already at the bottom and retires those above it.
    if (reset || stack.empty()) {
        const Resolved resolved{branchRoot(index), {}, matchRoute(branchRoot(index))};
        replaceStack(stack, resolved, 0);
    }
    branch_ = index;
    settle();
}

// An index out of range throws std::out_of_range; a negative one becomes a huge unsigned value and
// throws as well.
const std::vector<RoutePage>& Router::branch(int index) const {
    return branches_.at(static_cast<std::size_t>(index));
}

// The pointers refer into base_ and pushed_ and may dangle after the next navigation, so fetch
// them again after changed().
std::vector<const RoutePage*> Router::pages() const {
    std::vector<const RoutePage*> pages;
    pages.reserve(base_.size() + pushed_.size());
    for (const RoutePage& page : base_) pages.push_back(&page);
    for (const RoutePage& page : pushed_) pages.push_back(&page);
    return pages;
}

QString Router::topLocation() const {
    if (!pushed_.empty()) return pushed_.back().location;
    if (shell_) {
        const auto& stack = branches_[static_cast<std::size_t>(branch_)];
        return stack.empty() ? branchRoot(branch_) : stack.back().location;
    }
    return base_.empty() ? QStringLiteral("/") : base_.back().location;
}

// The shell page has an empty location; refresh() and topLocation() read the branch stacks instead
// while the shell shows.
void Router::ensureShell() {
    if (shell_) return;
    retireAll(base_);
    base_.push_back(makePage(QString::fromLatin1(kShellScreen), QString(), QString(), RouteKind::shell, {}, {}));
    shell_ = true;
}

// Empties all branches, so a later return to the shell starts each from its root or from the
// location asked for.
void Router::dropShell() {
    if (!shell_) return;
    for (auto& stack : branches_) retireAll(stack);
    retireAll(base_);
    shell_ = false;
    branch_ = 0;
}

// Leaves the page without view and callback but still in its stack; the caller must erase it. The
// callback is only queued, because the stacks are still changing at this point.
void Router::retire(RoutePage& page) {
    if (page.view) {
        page.view->close();
        // The view may still read the facade until it is gone itself.
        QTimer::singleShot(0, [view = std::move(page.view)] {});
    }
    if (auto onPopped = std::exchange(page.onPopped, {})) popped_.push_back(std::move(onPopped));
}

void Router::retireAll(std::vector<RoutePage>& pages) {
    while (!pages.empty()) {
        retire(pages.back());
        pages.pop_back();
    }
}

// Listeners are told first, so they see the new stacks before a callback navigates and changes
// them again.
void Router::settle() {
    emit changed();
    runPopped();
}

// The callbacks of pages that left run once the stacks are consistent again,
// so a callback may navigate.
void Router::runPopped() {
    // The queue is taken out before the first call. A callback that navigates comes back here
    // through settle(), and would otherwise alter the list being walked and run the same callbacks
    // again.
    std::vector<std::function<void()>> popped = std::exchange(popped_, {});
    for (auto& onPopped : popped) onPopped();
}

void Router::refresh() {
    const bool signedIn = this->signedIn();
    const bool initial = this->initial();
    // Locations are copied because go() retires the pages they come from. In the shell the hidden
    // branches count too, so a page that is not visible can also trigger the redirect.
    std::vector<QString> shown;
    if (shell_) {
        for (const auto& stack : branches_) {
            for (const RoutePage& page : stack) shown.push_back(page.location);
        }
    } else {
        for (const RoutePage& page : base_) shown.push_back(page.location);
    }
    for (const RoutePage& page : pushed_) shown.push_back(page.location);
    for (const QString& location : shown) {
        if (std::optional<QString> target = authRedirect(signedIn, location, initial)) {
            go(*target);
            // The first redirect replaces what was shown, which makes the remaining collected
            // locations stale.
            return;
        }
    }
}

QString topLocationOf(const Router& router) {
    return router.topLocation();
}

}  // namespace kavru::shell
