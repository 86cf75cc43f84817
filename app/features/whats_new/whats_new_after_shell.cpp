/*
 * Opens the notes sheet over a shell page once nothing stands in its way. View reports and call or
 * room changes all lead to maybeShow, which claims the entries asynchronously, checks the
 * conditions again and emits the sheet's content. Entries that were claimed but cannot be shown go
 * back to WhatsNew, so that a later attempt or another page can have them. WhatsNewShellPages
 * builds one such holder per page, together with the watch it depends on.
 */
#include "features/whats_new/whats_new_after_shell.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"

#include <QVariantList>

namespace kavru::whats_new {

bool CallBlocOrRoomWatch::inCallOrRoom() const {
    const calls::CallState state = calls_.state().current.state;
    return (state != calls::CallState::idle && state != calls::CallState::ended) || rooms_.showsBar();
}

// Each listener holds its own copy of `changed` and ignores the value, so the callback has to read
// the current state itself.
std::vector<Subscription> CallBlocOrRoomWatch::watch(std::function<void()> changed) {
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(calls_.stream().listen([changed](const conversations::CallBlocState&) { changed(); }));
    subscriptions.push_back(rooms_.showsBarChanges().listen([changed](const bool&) { changed(); }));
    return subscriptions;
}

QVariantMap whatsNewSheetContent(const std::vector<ReleaseNotesEntry>& entries, const AppLocalizations& texts) {
    static constexpr TextPair kWhatsNew{"What's new", "Yenilikler"};
    static constexpr TextPair kWhatsNewIn{"What's new in ", ""};
    static constexpr TextPair kWhatsNewInAfter{"", " sürümündeki yenilikler"};
    static constexpr TextPair kVersion{"Version ", "Sürüm "};
    const bool several = entries.size() > 1;
    QString heading = kWhatsNew.pick(texts);
    if (!several && !entries.empty()) {
        // The version sits between two texts because its place in the sentence differs by
        // language.
        heading = kWhatsNewIn.pick(texts) + entries.front().version + kWhatsNewInAfter.pick(texts);
    }
    QVariantList sections;
    for (const ReleaseNotesEntry& entry : entries) {
        QVariantList notes;
        for (const ReleaseNote& note : entry.notes) {
            notes.append(QVariantMap{{QStringLiteral("title"), note.title.pick(texts)},
                                     {QStringLiteral("body"), note.body.pick(texts)}});
        }
        // A single entry already has its version in the heading, so only two or more get a
        // subheading such as "Version 1.0.9".
        sections.append(
            QVariantMap{{QStringLiteral("subheading"), several ? kVersion.pick(texts) + entry.version : QString()},
                        {QStringLiteral("notes"), notes}});
    }
    return {{QStringLiteral("heading"), heading}, {QStringLiteral("sections"), sections}};
}

WhatsNewAfterShell::WhatsNewAfterShell(WhatsNew& whatsNew, CallOrRoomWatch& calls,
                                       std::function<const AppLocalizations&()> texts, QObject* parent)
    : QObject(parent), whatsNew_(whatsNew), calls_(calls), texts_(std::move(texts)) {
    watching_ = calls_.watch([this] { maybeShow(); });
}

// Stops the callbacks first, then gives back entries whose sheet was still up; otherwise no later
// page could claim them.
WhatsNewAfterShell::~WhatsNewAfterShell() {
    watching_.clear();
    if (sheetUp_) whatsNew_.release();
}

void WhatsNewAfterShell::setShown(bool onScreen, bool routeCurrent) {
    onScreen_ = onScreen;
    routeCurrent_ = routeCurrent;
    maybeShow();
}

void WhatsNewAfterShell::maybeShow() {
    if (!mayShow() || claiming_ || sheetUp_) return;
    claiming_ = true;
    const LifetimeGuard guard = lifetime_.guard();
    // The lambda takes parameters instead of captures: a coroutine's frame keeps its parameters,
    // while captures would die with the temporary lambda at the first suspension.
    spawn(
        [](WhatsNewAfterShell* self, LifetimeGuard guard) -> QCoro::Task<> {
            // Fetched before the wait, as `self` may be gone afterwards and the entries must still
            // be given back.
            WhatsNew& whatsNew = self->whatsNew_;
            std::vector<ReleaseNotesEntry> entries = co_await whatsNew.claim();
            if (!guard.alive()) {
                if (!entries.empty()) whatsNew.release();
                co_return;
            }
            self->claiming_ = false;
            if (entries.empty()) co_return;
            // A call may have started or the page been covered during the claim.
            if (!self->mayShow()) {
                whatsNew.release();
                co_return;
            }
            // Set before the signals, so a sheet closed from within a handler is still counted by
            // sheetClosed.
            self->sheetUp_ = true;
            emit self->sheetUpChanged();
            emit self->showSheet(whatsNewSheetContent(entries, self->texts_()));
        }(this, guard),
        "whats new claim");
}

namespace {

// One shell page's holder, over its own watch of the call and voice room,
// told of the newest notes asked for while it lives.
class AfterShellScreen final : public shell::RouteScreen {
public:
    AfterShellScreen(WhatsNew& whatsNew, LatestNotesSheet& latest, std::function<const AppLocalizations&()> texts,
                     std::unique_ptr<CallOrRoomWatch> calls)
        : calls_(std::move(calls)), holder_(std::make_unique<WhatsNewAfterShell>(whatsNew, *calls_, std::move(texts))) {
        QObject::connect(&latest, &LatestNotesSheet::asked, holder_.get(), &WhatsNewAfterShell::showLatest);
    }
    QObject* facade() override { return holder_.get(); }

private:
    // Declared before holder_, which refers to it, so it is built first and destroyed last.
    std::unique_ptr<CallOrRoomWatch> calls_;
    std::unique_ptr<WhatsNewAfterShell> holder_;
};

}  // namespace

WhatsNewShellPages::WhatsNewShellPages(WhatsNew& whatsNew, LatestNotesSheet& latest,
                                       std::function<const AppLocalizations&()> texts, CallsWatchMaker calls)
    : whatsNew_(whatsNew), latest_(latest), texts_(std::move(texts)), calls_(std::move(calls)) {}

std::unique_ptr<shell::RouteScreen> WhatsNewShellPages::make() {
    return std::make_unique<AfterShellScreen>(whatsNew_, latest_, texts_, calls_());
}

void WhatsNewAfterShell::sheetClosed() {
    // Closing a sheet opened through showLatest ends here unless the due notes are up, so it marks
    // nothing as seen.
    if (!sheetUp_) return;
    sheetUp_ = false;
    emit sheetUpChanged();
    spawn(whatsNew_.sheetDown(), "whats new seen");
}

}  // namespace kavru::whats_new
