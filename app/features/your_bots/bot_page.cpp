/*
 * Turns the shared holder's state for one bot into texts, lists and flags for QML, and sends the
 * user's changes back through that holder. Getters keep no copy: they compute their value from the
 * current state and language, so one stateChanged makes QML read them again. A change sets its
 * busy flag, runs as a coroutine, then clears the flag and emits failure if it was refused. New
 * values arrive by the other path, through onState, not as the coroutine's result. As the page can
 * close while a change is running, coroutines check shown_ and a QPointer before touching it.
 */
#include "features/your_bots/bot_page.h"

#include "base/async/spawn.h"
#include "base/time/clock.h"
#include "core/community/role_ladder.h"
#include "core/text/time_formats.h"
#include "features/your_bots/bot_text_field.h"
#include "features/your_bots/secret_clipboard.h"
#include "features/your_bots/your_bots_texts.h"
#include "shared/theme/theme_controller.h"

#include <QPointer>
#include <QVariantMap>

namespace kavru::your_bots {

namespace {

// Both switched-off states read as "off"; switchOffReason tells more where a reason is recorded.
// With no default case, a compiler that checks switches can point out a newly added status.
QString pageStatusKey(BotStatus status) {
    switch (status) {
    case BotStatus::switchedOffByKavru:
    case BotStatus::switchedOff:
        return QStringLiteral("off");
    case BotStatus::connected:
        return QStringLiteral("connected");
    case BotStatus::notConnected:
        break;
    }
    return QStringLiteral("notConnected");
}

// The holder's state has one slot for a shown key, shared by all its bots, so the id must match
// before this page treats the key as its own. The shared pointer itself is returned because
// callers compare keys by identity.
std::shared_ptr<const ShownSecretKey> pageShownKey(const YourBotsState& state, const QString& botId) {
    return state.shownKey && state.shownKey->botId() == botId ? state.shownKey : nullptr;
}

bool isTurkishPage(TextLanguage lang) {
    return lang == TextLanguage::turkish;
}

}  // namespace

QString botAddLinkFor(const QString& username) {
    return QStringLiteral("kavru://bot/") + username;
}

// Built once, on the first call, so the returned reference stays valid. The loop relies on the
// enum's values running from 0 to kPermissionCount - 1 without gaps.
const std::vector<Permission>& askablePermissions() {
    static const std::vector<Permission> askable = [] {
        std::vector<Permission> out;
        for (std::size_t i = 0; i < kPermissionCount; ++i) {
            const auto p = static_cast<Permission>(i);
            if (p != Permission::administrator) out.push_back(p);
        }
        return out;
    }();
    return askable;
}

BotPageFacade::BotPageFacade(YourBotsCubit& holder, BotPageTools tools, QString botId, std::function<void()> back,
                             std::function<void()> leave, QObject* parent)
    : StateFacade(parent),
      holder_(holder),
      tools_(std::move(tools)),
      botId_(std::move(botId)),
      back_(std::move(back)),
      leave_(std::move(leave)) {
    const MakerBot* shown = bot();
    // The callback captures the page itself, which works because the page owns the three fields
    // that hold it. It words a refusal in the language in use when the refusal comes.
    auto line = [this](const std::exception_ptr& e) { return refusal(e); };
    name_ = std::make_unique<BotTextField>(BotTextUse::displayName, holder_, botId_,
                                           shown ? shown->displayName : QString(), line);
    about_ = std::make_unique<BotTextField>(BotTextUse::about, holder_, botId_,
                                            shown ? shown->about.value_or(QString()) : QString(), line);
    reason_ = std::make_unique<BotTextField>(BotTextUse::askReason, holder_, botId_,
                                             shown ? shown->ask.reason.value_or(QString()) : QString(), line);
    for (BotTextField* field : {name_.get(), about_.get(), reason_.get()}) {
        connect(field, &BotTextField::refused, this, &BotPageFacade::failure);
        field->setEnabled(!holder_.state().revoked);
    }
    // A key made before the page opened shows without the scroll.
    lastKey_ = pageShownKey(holder_.state(), botId_);
    // Followed only now because onState reaches into the three fields, so they must exist before a
    // state can arrive.
    follow<YourBotsState>(holder_, [this](const YourBotsState& state) { onState(state); });
    // The texts are built on reading, so a language change needs no more than the signal that
    // makes QML read them again.
    connect(&tools_.theme, &ThemeController::languageChanged, this, &StateFacade::stateChanged);
}

// The order matters. Clearing shown_ first tells running coroutines that the page is ending, and
// following stops before forgetKey so that a state change it causes can't reach onState on a
// half-destroyed page. A holder that is already closed is left alone.
BotPageFacade::~BotPageFacade() {
    *shown_ = false;
    stopFollowing();
    if (!holder_.isClosed()) holder_.forgetKey(botId_);
}

// When the bot is missing from the state, the fields keep their last saved texts instead of being
// emptied.
void BotPageFacade::onState(const YourBotsState& state) {
    if (const MakerBot* b = state.bot(botId_)) {
        name_->setSaved(b->displayName);
        about_->setSaved(b->about.value_or(QString()));
        reason_->setSaved(b->ask.reason.value_or(QString()));
    }
    for (BotTextField* field : {name_.get(), about_.get(), reason_.get()}) field->setEnabled(!state.revoked);
    // Told apart by identity: the page keeps no copy of a key's text.
    std::shared_ptr<const ShownSecretKey> key = pageShownKey(state, botId_);
    if (key != lastKey_.lock()) {
        // Losing a key is a change too, but a silent one. Going from key A to none just stores
        // none; going from none to key B emits keyMade once, and later states that carry the same
        // B compare equal.
        const bool fresh = key != nullptr;
        lastKey_ = key;
        if (fresh) emit keyMade();
    }
}

TextLanguage BotPageFacade::lang() const {
    return languageOf(tools_.theme.language());
}

QString BotPageFacade::refusal(const std::exception_ptr& error) const {
    return makerRefusalLine(lang(), error);
}

QString BotPageFacade::name() const {
    const MakerBot* b = bot();
    return b ? b->displayName : QString();
}

QString BotPageFacade::handle() const {
    const MakerBot* b = bot();
    return b ? QLatin1Char('@') + b->username : QString();
}

QString BotPageFacade::subtitle() const {
    const MakerBot* b = bot();
    return b ? botSubtitle(lang(), *b) : QString();
}

QString BotPageFacade::status() const {
    const MakerBot* b = bot();
    return b ? pageStatusKey(botStatusOf(*b)) : QString();
}

QString BotPageFacade::statusLabel() const {
    const MakerBot* b = bot();
    return b ? botStatusLabel(lang(), botStatusOf(*b)) : QString();
}

QString BotPageFacade::switchOffReason() const {
    const MakerBot* b = bot();
    if (!b || !b->switchOff || !b->switchOff->reason) return {};
    return b->switchOff->reason->trimmed();
}

QString BotPageFacade::keyText() const {
    return holder_.state().keyFor(botId_).value_or(QString());
}

// The null check comes first because an expired copy and a missing key are both null and would
// otherwise compare equal, showing "copied" with no key on the page.
bool BotPageFacade::keyCopied() const {
    const std::shared_ptr<const ShownSecretKey> copied = copiedKey_.lock();
    return copied && copied == pageShownKey(holder_.state(), botId_);
}

// Each language has its whole sentence here, as the bot's name opens the Turkish one and sits in
// the middle of the English one.
QString BotPageFacade::keyBoxTitle() const {
    if (isTurkishPage(lang())) return name() + QStringLiteral(" botunun gizli anahtarını şimdi kopyala");
    return QStringLiteral("Copy ") + name() + QStringLiteral("'s secret key now");
}

QString BotPageFacade::keyBoxNote() const {
    if (isTurkishPage(lang())) {
        return QStringLiteral("Yalnızca bu kez gösterilir. ") + name() +
               QStringLiteral(" programının okuyabileceği bir yere koy. Kaybedersen yenisini yap.");
    }
    return QStringLiteral("This is the only time it's shown. Put it where ") + name() +
           QStringLiteral("'s program can read it. If you lose it, make a new one.");
}

QString BotPageFacade::fingerprint() const {
    const MakerBot* b = bot();
    if (!b || !b->secretKey) return {};
    return QStringLiteral("•••• ") + b->secretKey->fingerprint;
}

QString BotPageFacade::keyMadeLine() const {
    const MakerBot* b = bot();
    if (!b || !b->secretKey) return {};
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(tools_.clock.nowMs(), Qt::UTC);
    const QString date = shortDayMonth(b->secretKey->madeAt, now, localeNameOf(lang()));
    if (isTurkishPage(lang())) {
        return date + QStringLiteral(
                          " tarihinde yapıldı. Yalnızca bir kez gösterildi; Kavru yalnızca bu parmak izini saklar.");
    }
    return QStringLiteral("Made ") + date + QStringLiteral(". It was shown once; Kavru keeps only this fingerprint.");
}

QString BotPageFacade::addLink() const {
    const MakerBot* b = bot();
    return b ? botAddLinkFor(b->username) : QString();
}

QString BotPageFacade::shareLine() const {
    const MakerBot* b = bot();
    const QString username = b ? b->username : QString();
    if (isTurkishPage(lang())) {
        return QStringLiteral(
                   "Botunu insanların onu bulduğu yerde paylaş. Mac veya Windows'ta Üyeler → Botlar bölümüne @") +
               username + QStringLiteral(" yazarlar.");
    }
    return QStringLiteral("Share it where people find your bot. On a Mac or Windows they type @") + username +
           QStringLiteral(" in Members → Bots.");
}

// Whatever isn't "only_me" reads as "anyone", a missing bot included. setWhoCanAdd compares
// against this answer, so choosing the rule already shown sends nothing.
QString BotPageFacade::whoCanAdd() const {
    const MakerBot* b = bot();
    return b && b->whoCanAdd == QStringLiteral("only_me") ? QStringLiteral("only_me") : QStringLiteral("anyone");
}

QString BotPageFacade::asksIntro() const {
    if (isTurkishPage(lang())) {
        return QStringLiteral("Ekleme ekranında istenenler. ") + name() +
               QStringLiteral(" botunu zaten eklemiş sunucular ona verdiklerini korur.");
    }
    return QStringLiteral("What the add screen asks for. Servers that already have ") + name() +
           QStringLiteral(" keep what they gave it.");
}

// The full list comes back even without a bot, with nothing marked as asked. "wire" is the name
// QML hands back to setAsked, which parses it into the permission again.
QVariantList BotPageFacade::asks() const {
    QVariantList out;
    const MakerBot* b = bot();
    const AppLocalizations& texts = lookupAppLocalizations(localeNameOf(lang()));
    for (Permission p : askablePermissions()) {
        out.push_back(QVariantMap{
            {QStringLiteral("wire"), QString::fromLatin1(wireName(p))},
            {QStringLiteral("label"), community::permissionLabel(texts, p)},
            {QStringLiteral("asked"), b && b->ask.permissions.has(p)},
        });
    }
    return out;
}

bool BotPageFacade::askReadAll() const {
    const MakerBot* b = bot();
    return b && b->ask.readAll;
}

QString BotPageFacade::readAllNote() const {
    if (isTurkishPage(lang())) {
        return QStringLiteral("Her sunucu buna ayrı bir sayfada karar verir. Bu olmadan ") + name() +
               QStringLiteral(" yalnızca komutlarını ve kendisinden bahseden mesajları alır.");
    }
    return QStringLiteral("Each server decides on a page of its own. Without it, ") + name() +
           QStringLiteral(" gets only its commands and mentions of it.");
}

// With 3 commands and a limit of 50 the line ends in "3 of 50.", or has "3/50." in Turkish.
// Without a bot it falls back to 0 of 50.
QString BotPageFacade::commandsLine() const {
    const MakerBot* b = bot();
    const int64_t count = b ? b->commandCount : 0;
    const int64_t limit = b ? b->commandLimit : 50;
    if (isTurkishPage(lang())) {
        return QStringLiteral("Programın bu listeyi başlarken gönderir. ") + QString::number(count) + QLatin1Char('/') +
               QString::number(limit) + QLatin1Char('.');
    }
    return QStringLiteral("Your program sends this list when it starts. ") + QString::number(count) +
           QStringLiteral(" of ") + QString::number(limit) + QLatin1Char('.');
}

QVariantList BotPageFacade::commands() const {
    QVariantList out;
    const MakerBot* b = bot();
    if (!b) return out;
    for (const BotCommand& command : b->commands) {
        out.push_back(QVariantMap{
            {QStringLiteral("name"), command.name},
            {QStringLiteral("token"), command.token()},
            {QStringLiteral("blanks"), blanksInShort(command)},
            {QStringLiteral("description"), command.description},
        });
    }
    return out;
}

QString BotPageFacade::kitLine() const {
    return kBotKitLine.pick(localeNameOf(lang())) + tools_.kitAddress;
}

QString BotPageFacade::deleteLabel() const {
    if (isTurkishPage(lang())) return name() + QStringLiteral(" botunu sil");
    return QStringLiteral("Delete ") + name();
}

QString BotPageFacade::deleteTitle() const {
    if (isTurkishPage(lang())) return name() + QStringLiteral(" silinsin mi?");
    return QStringLiteral("Delete ") + name() + QLatin1Char('?');
}

QString BotPageFacade::deleteMessage() const {
    if (isTurkishPage(lang())) {
        return name() + QStringLiteral(
                            " tüm sunuculardan ve ses odalarından çıkar, komutları da tüm / menülerinden kalkar. "
                            "Mesajları kalır, kullanıcı adı da alınmış kalır. Bu geri alınamaz.");
    }
    return name() + QStringLiteral(
                        " leaves every server and voice room, and its commands leave every / menu. Its messages "
                        "stay, and its @name stays taken. This can't be undone.");
}

// The page stays the owner of its fields. QML takes over parentless objects returned by invokable
// calls, but not those read through a property, so these getters must stay property reads.
QObject* BotPageFacade::nameField() const {
    return name_.get();
}

QObject* BotPageFacade::aboutField() const {
    return about_.get();
}

QObject* BotPageFacade::reasonField() const {
    return reason_.get();
}

void BotPageFacade::back() {
    if (back_) back_();
}

// The member pointer picks the flag, so different kinds of change can run side by side. Nothing
// here checks whether the flag is already set: callers must do that before they create the task.
void BotPageFacade::run(QCoro::Task<MakerBot> change, bool BotPageFacade::*busy) {
    // Set before the spawn: a change that has already finished can run straight through to
    // clearing the flag, and setting it afterwards would leave it stuck.
    this->*busy = true;
    emit stateChanged();
    // The lambda captures nothing and takes what it needs as parameters. Those are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    spawn(
        [](QPointer<BotPageFacade> page, std::shared_ptr<bool> shown, QCoro::Task<MakerBot> change,
           bool BotPageFacade::*busy) -> QCoro::Task<> {
            std::exception_ptr refused;
            try {
                co_await std::move(change);
            } catch (...) {
                refused = std::current_exception();
            }
            // Both checks count: shown_ turns false as the page's destructor starts, while a
            // QPointer is cleared only later, in QObject's own destructor.
            if (!*shown || !page) co_return;
            // Cleared and announced before failure goes out, so whoever handles the refusal finds
            // the page ready for another try.
            page->*busy = false;
            emit page->stateChanged();
            if (refused) emit page->failure(page->refusal(refused));
        }(this, shown_, std::move(change), busy),
        "bot page change");
}

void BotPageFacade::setAsked(const QString& wire, bool asked) {
    const MakerBot* b = bot();
    const auto p = parsePermission(wire);
    // An unknown name parses to nothing and is dropped, and administrator can't be asked for even
    // if QML sends it.
    if (!b || !p || *p == Permission::administrator || asksBusy_ || revoked()) return;
    if (b->ask.permissions.has(*p) == asked) return;
    BotUpdate update;
    // The whole set is sent, not the one change, which is why asksBusy_ must block a second
    // toggle. From {A}, adding B sends {A, B}; adding C before the state caught up would send {A,
    // C} and lose B.
    update.askPermissions = asked ? b->ask.permissions.with(*p) : b->ask.permissions.without(*p);
    run(holder_.update(botId_, std::move(update)), &BotPageFacade::asksBusy_);
}

// Shares asksBusy_ with setAsked, so only one change to the asks runs at a time.
void BotPageFacade::setReadAll(bool on) {
    const MakerBot* b = bot();
    if (!b || asksBusy_ || revoked() || b->ask.readAll == on) return;
    BotUpdate update;
    update.askReadAll = on;
    run(holder_.update(botId_, std::move(update)), &BotPageFacade::asksBusy_);
}

void BotPageFacade::setWhoCanAdd(const QString& rule) {
    if (rule != QStringLiteral("anyone") && rule != QStringLiteral("only_me")) return;
    if (!bot() || ruleSaving_ || revoked() || rule == whoCanAdd()) return;
    BotUpdate update;
    update.whoCanAdd = rule;
    run(holder_.update(botId_, std::move(update)), &BotPageFacade::ruleSaving_);
}

void BotPageFacade::changePicture() {
    if (!bot() || pictureBusy_ || revoked() || !tools_.pictureFlow) return;
    pictureBusy_ = true;
    emit stateChanged();
    // The upload goes through the holder while the page is shown; the holder
    // outlives its pages.
    BotPictureUpload upload = [page = QPointer<BotPageFacade>(this)](QByteArray jpeg) -> QCoro::Task<> {
        if (!page) co_return;
        YourBotsCubit& holder = page->holder_;
        co_await holder.setPicture(page->botId_, std::move(jpeg));
    };
    spawn(
        [](QPointer<BotPageFacade> page, std::shared_ptr<bool> shown,
           QCoro::Task<std::optional<QString>> flow) -> QCoro::Task<> {
            // The flow reports a failure as a ready line instead of throwing, so it goes to the
            // toast without passing through refusal.
            const std::optional<QString> failure = co_await std::move(flow);
            if (!*shown || !page) co_return;
            page->pictureBusy_ = false;
            emit page->stateChanged();
            if (failure) emit page->failure(*failure);
        }(this, shown_, tools_.pictureFlow(std::move(upload))),
        "bot picture");
}

void BotPageFacade::copyLink() {
    if (!bot() || revoked()) return;
    if (tools_.copyText) tools_.copyText(addLink());
    // Nothing sets this back to false, so the link counts as copied for as long as this page
    // lives.
    linkCopied_ = true;
    emit stateChanged();
}

void BotPageFacade::makeNewKey() {
    if (!bot() || keyBusy_ || revoked()) return;
    // The bot that the task returns is dropped in run. The key itself reaches the page through the
    // holder's state, where onState notices it and emits keyMade.
    run(holder_.newSecretKey(botId_), &BotPageFacade::keyBusy_);
}

void BotPageFacade::copyKey() {
    const std::optional<QString> key = holder_.state().keyFor(botId_);
    if (!key) return;
    // Goes through the secret clipboard, not copyText, which is meant for plain text such as the
    // add link.
    tools_.secrets.copy(*key);
    // Remembers which key object was copied, not its text, and only weakly. A key made later is
    // another object, so keyCopied turns false without a reset here.
    copiedKey_ = holder_.state().shownKey;
    emit stateChanged();
}

// Lets the key go while the page stays open; the destructor makes the same call for a page that
// closes without it.
void BotPageFacade::keySaved() {
    holder_.forgetKey(botId_);
}

// Doesn't use run, since a deletion brings back no bot and its success must leave the page instead
// of clearing the flag.
void BotPageFacade::deleteBot() {
    if (!bot() || deleting_) return;
    deleting_ = true;
    emit stateChanged();
    spawn(
        [](QPointer<BotPageFacade> page, std::shared_ptr<bool> shown, QCoro::Task<> deleting) -> QCoro::Task<> {
            std::exception_ptr refused;
            try {
                co_await std::move(deleting);
            } catch (...) {
                refused = std::current_exception();
            }
            // Also keeps a finished deletion from navigating when the user has already left this
            // page.
            if (!*shown || !page) co_return;
            if (refused) {
                // Only a refusal clears the flag, which lets the user try the deletion again.
                page->deleting_ = false;
                emit page->stateChanged();
                emit page->failure(page->refusal(refused));
                co_return;
            }
            // The flag stays set while the page leaves.
            // Copies: leaving may end the page.
            const std::function<void()> leave = page->back_ ? page->back_ : page->leave_;
            if (leave) leave();
        }(this, shown_, holder_.deleteBot(botId_)),
        "bot delete");
}

}  // namespace kavru::your_bots
