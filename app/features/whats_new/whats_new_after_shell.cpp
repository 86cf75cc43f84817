#include "features/whats_new/whats_new_after_shell.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"

#include <QVariantList>

namespace kavru::whats_new {

QVariantMap whatsNewSheetContent(const std::vector<ReleaseNotesEntry>& entries, const AppLocalizations& texts) {
    static constexpr TextPair kWhatsNew{"What's new", "Yenilikler"};
    static constexpr TextPair kWhatsNewIn{"What's new in ", ""};
    static constexpr TextPair kWhatsNewInAfter{"", " sürümündeki yenilikler"};
    static constexpr TextPair kVersion{"Version ", "Sürüm "};
    const bool several = entries.size() > 1;
    QString heading = kWhatsNew.pick(texts);
    if (!several && !entries.empty()) {
        heading = kWhatsNewIn.pick(texts) + entries.front().version + kWhatsNewInAfter.pick(texts);
    }
    QVariantList sections;
    for (const ReleaseNotesEntry& entry : entries) {
        QVariantList notes;
        for (const ReleaseNote& note : entry.notes) {
            notes.append(QVariantMap{{QStringLiteral("title"), note.title.pick(texts)},
                                     {QStringLiteral("body"), note.body.pick(texts)}});
        }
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
    spawn(
        [](WhatsNewAfterShell* self, LifetimeGuard guard) -> QCoro::Task<> {
            WhatsNew& whatsNew = self->whatsNew_;
            std::vector<ReleaseNotesEntry> entries = co_await whatsNew.claim();
            if (!guard.alive()) {
                if (!entries.empty()) whatsNew.release();
                co_return;
            }
            self->claiming_ = false;
            if (entries.empty()) co_return;
            if (!self->mayShow()) {
                whatsNew.release();
                co_return;
            }
            self->sheetUp_ = true;
            emit self->sheetUpChanged();
            emit self->showSheet(whatsNewSheetContent(entries, self->texts_()));
        }(this, guard),
        "whats new claim");
}

void WhatsNewAfterShell::sheetClosed() {
    if (!sheetUp_) return;
    sheetUp_ = false;
    emit sheetUpChanged();
    spawn(whatsNew_.sheetDown(), "whats new seen");
}

}  // namespace kavru::whats_new
