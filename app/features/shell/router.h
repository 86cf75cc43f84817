#pragma once

// The one router: turns locations into the stack of screens the window
// shows. go() replaces the stack with what a location matches; push() puts
// a location's screen on top and calls back when it leaves. The signed-in
// shell's four destinations keep a stack each. Every navigation passes the
// sign-in redirect and the routes' own redirects (at most 5 in a row, then
// the not-found page), and every new session state re-runs the sign-in
// redirect on what is shown.

#include "base/stream/subscription.h"
#include "core/session/auth_state.h"
#include "features/shell/route_screens.h"
#include "features/shell/route_table.h"

#include <QObject>
#include <QString>

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::shell {

// The screen names of the router's own pages.
inline constexpr char kLaunchScreen[] = "launch";
inline constexpr char kShellScreen[] = "shell";
inline constexpr char kNotFoundScreen[] = "not-found";
inline constexpr char kPlaceholderFile[] = "qrc:/qt/qml/Kavru/Shell/RoutePlaceholder.qml";

inline constexpr int kMaxRedirects = 5;

// Follows `step` (the next location, or nothing to stay) from `location`;
// nothing when more than `limit` redirects came in a row.
std::optional<QString> followRedirects(QString location,
                                       const std::function<std::optional<QString>(const QString&)>& step,
                                       int limit = kMaxRedirects);

struct RoutePage {
    quint64 key = 0;
    // The screen shown (a route's screen, its fallback, or one of the
    // router's own).
    QString screen;
    // The page's own location: a parent's location for a parent page.
    QString location;
    RouteKind kind = RouteKind::page;
    QString qmlFile;
    RouteParams params;
    std::any extra;
    std::shared_ptr<RouteScreen> view;
    std::function<void()> onPopped;
};

class Router final : public QObject {
    Q_OBJECT
public:
    Router(session::AuthSession& auth, RouteScreens& screens, QObject* parent = nullptr);
    ~Router() override;

    // Replaces the whole stack with the screens `location` matches.
    void go(const QString& location, std::any extra = {});
    // Puts the screen of `location` on top (inside the current shell branch
    // when it is one of the shell's); `onPopped` runs when that screen leaves
    // the stack for any reason.
    void push(const QString& location, std::any extra = {}, std::function<void()> onPopped = {});
    // Pops the top screen; false when only one is left.
    bool pop();
    // Whether pop() would close a screen.
    bool canPop() const;
    // Removes one page wherever it stands.
    void remove(quint64 pageKey);

    // The shell: switches to branch `index`; `reset` sends the branch back
    // to its first page. Outside the shell this goes to the branch's root.
    void goBranch(int index, bool reset);
    bool showsShell() const { return shell_; }
    int currentBranch() const { return branch_; }
    const std::vector<RoutePage>& branch(int index) const;

    // The pages outside the shell, bottom to top (the shell page counts as
    // one), then the pages pushed over them.
    std::vector<const RoutePage*> pages() const;
    // The location of the screen on top, pushed screens included.
    QString topLocation() const;

signals:
    void changed();

private:
    struct Resolved {
        QString location;
        std::any extra;
        std::optional<RouteMatch> match;
    };

    bool signedIn() const;
    bool initial() const;
    Resolved resolve(const QString& location, std::any extra) const;
    bool acceptsExtra(const QString& screen, const std::any& extra) const;
    RoutePage makePage(const QString& screen, const QString& location, const QString& asked, RouteKind kind,
                       RouteParams params, std::any extra);
    RoutePage pageFor(const RouteRow& entry, const Resolved& resolved, const QString& ownLocation);
    void replaceStack(std::vector<RoutePage>& stack, const Resolved& resolved, std::size_t from);
    void ensureShell();
    void dropShell();
    void retire(RoutePage& page);
    void retireAll(std::vector<RoutePage>& pages);
    void refresh();
    void settle();
    void runPopped();

    session::AuthSession& auth_;
    RouteScreens& screens_;
    quint64 nextKey_ = 1;
    std::vector<RoutePage> base_;
    std::vector<RoutePage> pushed_;
    // The shell page is base_'s only page while shown.
    bool shell_ = false;
    int branch_ = 0;
    std::array<std::vector<RoutePage>, kShellBranches> branches_;
    Subscription authStates_;
    std::vector<std::function<void()>> popped_;
};

QString topLocationOf(const Router& router);

}  // namespace kavru::shell
