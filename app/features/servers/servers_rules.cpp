/*
 * Decides what the server screens say and offer, as plain functions without state. Errors and
 * take-downs become text in the given language; role and permissions become ordered lists of
 * action names.
 */
#include "features/servers/servers_rules.h"

#include "core/network/api_exception.h"
#include "core/network/invite_api.h"
#include "features/servers/servers_texts.h"

namespace kavru::servers {

namespace {

// Any language other than Turkish gets the English text.
QString pickIn(TextLanguage lang, const TextPair& pair) {
    return QString::fromUtf8(lang == TextLanguage::turkish ? pair.tr : pair.en);
}

}  // namespace

QString joinFailureMessage(TextLanguage lang, const std::exception_ptr& error) {
    try {
        // Rethrowing is how the stored type can be examined; the null check is required, as
        // rethrowing a null pointer is undefined. Other types are swallowed and examined again
        // below.
        if (error) std::rethrow_exception(error);
    } catch (const InvalidInviteCode&) {
        return pickIn(lang, kNotAnInviteCode);
    } catch (...) {}
    const std::optional<ApiException> refusal = apiExceptionOf(error);
    // Needs a code as well as a status: a 404 with a code says the invite is not valid, a 404
    // without one gets the general failure line.
    if (refusal && refusal->code()) {
        if (refusal->status() == 429) return inviteBlockedLine(lang, *refusal);
        if (refusal->status() == 404) return pickIn(lang, kInviteNotValid);
    }
    return apiFailureLine(lang, error);
}

QString takenDownLine(TextLanguage lang, const QString& reason) {
    return pickIn(lang, kTakenDownLine) + reason;
}

QString takenDownMessage(TextLanguage lang, const QString& name, const QString& reason, const QString& supportAddress) {
    return name + pickIn(lang, kTakenDownFirst) + QStringLiteral("\n\n") + pickIn(lang, kTakenDownReason) + reason +
           QStringLiteral("\n\n") + pickIn(lang, kTakenDownAskBefore) + supportAddress +
           pickIn(lang, kTakenDownAskAfter);
}

// An owner with manageRoles gets notifications, invite, roles, delete; a member without it gets
// notifications, invite, report, leave. Being owner does not add "roles" by itself.
QStringList serverActionVerbs(ServerRole role, const std::optional<Permissions>& permissions) {
    QStringList verbs{QStringLiteral("notifications"), QStringLiteral("invite")};
    if (permits(permissions, Permission::manageRoles)) verbs << QStringLiteral("roles");
    if (role != ServerRole::owner) verbs << QStringLiteral("report");
    verbs << (role == ServerRole::owner ? QStringLiteral("delete") : QStringLiteral("leave"));
    return verbs;
}

// With both permissions and no picture: newText, newVoice, newSecret, setPicture. With neither,
// the list is empty.
QStringList serverMenuVerbs(const std::optional<Permissions>& permissions, bool hasPicture) {
    QStringList verbs;
    if (permits(permissions, Permission::manageChannels))
        verbs << QStringLiteral("newText") << QStringLiteral("newVoice") << QStringLiteral("newSecret");
    if (permits(permissions, Permission::manageServer)) {
        if (hasPicture)
            verbs << QStringLiteral("replacePicture") << QStringLiteral("removePicture");
        else
            verbs << QStringLiteral("setPicture");
    }
    return verbs;
}

}  // namespace kavru::servers
