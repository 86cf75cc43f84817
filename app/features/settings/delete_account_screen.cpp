/*
 * Presents the state of the deletion to the views and passes their taps on to the cubit. Each
 * action is started with spawn and returns nothing to QML; its outcome comes back as a new state,
 * which raises changed, and the views then read the getters again. Rows and texts are built afresh
 * on each read from the cubit's current state and the theme's language, so nothing here has to be
 * kept in step with either.
 */
#include "features/settings/delete_account_screen.h"

#include "base/async/spawn.h"
#include "core/text/user_labels.h"
#include "shared/theme/theme_controller.h"

namespace kavru::settings {

// The name opens the Turkish sentence but sits inside the English one, so each language joins its
// own pieces: "Ada" gives "Make Ada the owner?" and "Ada sahip yapılsın mı?".
QString handOverQuestionText(TextLanguage lang, const QString& name) {
    if (lang == TextLanguage::turkish)
        return name + QStringLiteral(" sahip yapılsın mı? Sen hemen, ona sorulmadan sıradan bir üye olursun.");
    return QStringLiteral("Make ") + name +
           QStringLiteral(" the owner? You become an ordinary member, immediately and without asking them.");
}

QString handOverHeadingText(TextLanguage lang, const QString& serverName) {
    if (lang == TextLanguage::turkish) return serverName + QStringLiteral(" sunucusunu devret");
    return QStringLiteral("Hand over ") + serverName;
}

DeleteAccountFacade::DeleteAccountFacade(std::unique_ptr<DeleteAccountCubit> cubit, ThemeController& theme,
                                         std::function<void()> back, QObject* parent)
    : QObject(parent), cubit_(std::move(cubit)), theme_(theme), back_(std::move(back)) {
    // The emitted state is ignored because the getters read the cubit's own. Listening starts
    // before the load below, so no emission of the load is missed.
    subscriptions_ += cubit_->stream().listen([this](const DeleteAccountState&) { emit changed(); });
    // A language switch emits no state, yet the failure line is worded on reading, so the views
    // must be told to read it again.
    connect(&theme_, &ThemeController::languageChanged, this, &DeleteAccountFacade::changed);
    spawn(cubit_->load(), "account deletion facts");
}

DeleteAccountFacade::~DeleteAccountFacade() {
    // The listener captures this, so it goes before the cubit closes and before any member is
    // destroyed.
    subscriptions_.cancelAll();
    cubit_->close();
}

TextLanguage DeleteAccountFacade::language() const {
    return languageOf(QStringView(theme_.language()));
}

QVariantList DeleteAccountFacade::servers() const {
    QVariantList rows;
    // No rows before the facts arrive or after a first load that failed; loading and loadFailed
    // tell the two apart.
    if (!state().facts) return rows;
    for (const OwnedServer& server : state().facts->servers) {
        QVariantList candidates;
        for (const HandOverCandidate& c : server.members) {
            // An absent name becomes an empty string, so QML gets a string under each key.
            const QString displayName = c.displayName.value_or(QString());
            const QString username = c.username.value_or(QString());
            candidates << QVariantMap{{QStringLiteral("userId"), c.userId},
                                      {QStringLiteral("username"), username},
                                      {QStringLiteral("displayName"), displayName},
                                      {QStringLiteral("name"), resolveUserName(displayName, c.userId, username)}};
        }
        // An absent busyServerId equals no id, so with nothing in flight no row is busy.
        rows << QVariantMap{{QStringLiteral("id"), server.id},
                            {QStringLiteral("name"), server.name},
                            {QStringLiteral("takenDown"), server.takenDown},
                            {QStringLiteral("busy"), state().busyServerId == server.id},
                            {QStringLiteral("candidates"), candidates}};
    }
    return rows;
}

QVariantList DeleteAccountFacade::bots() const {
    QVariantList rows;
    if (!state().facts) return rows;
    for (const BotGoingWithAccount& bot : state().facts->bots)
        rows << QVariantMap{{QStringLiteral("id"), bot.id},
                            {QStringLiteral("name"), resolveUserName(bot.displayName.value_or(QString()), bot.id,
                                                                     bot.username.value_or(QString()))}};
    return rows;
}

QString DeleteAccountFacade::failure() const {
    return state().failure ? (*state().failure)(language()) : QString();
}

void DeleteAccountFacade::retry() {
    spawn(cubit_->load(), "account deletion facts");
}

void DeleteAccountFacade::deleteAccount(const QString& password) {
    // Passed on untrimmed, in line with canDelete, which counts a space as a character.
    spawn(cubit_->deleteAccount(password), "account deletion");
}

void DeleteAccountFacade::handOver(const QString& serverId, const QString& userId) {
    spawn(cubit_->handOver(serverId, userId), "server hand-over");
}

void DeleteAccountFacade::deleteServer(const QString& serverId) {
    spawn(cubit_->deleteServer(serverId), "server deletion");
}

QString DeleteAccountFacade::handOverQuestion(const QString& name) const {
    return handOverQuestionText(language(), name);
}

QString DeleteAccountFacade::handOverHeading(const QString& serverName) const {
    return handOverHeadingText(language(), serverName);
}

void DeleteAccountFacade::close() {
    subscriptions_.cancelAll();
    // The cubit is closed but not destroyed, so getters that still read its state keep working.
    cubit_->close();
}

}  // namespace kavru::settings
