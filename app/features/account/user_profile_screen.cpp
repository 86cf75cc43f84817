#include "features/account/user_profile_screen.h"

#include "core/notification/notification_router.h"
#include "core/text/time_formats.h"
#include "core/text/user_labels.h"
#include "features/account/profile_texts.h"
#include "shared/theme/theme_controller.h"

#include <QImage>
#include <QVariantMap>

namespace kavru::account {

void showUserProfile(AccountNavigator& navigator, const UserProfileArgs& args) {
    navigator.push(QStringLiteral("/users/") + args.id, args);
}

QColor stripTintOf(const QByteArray& picture, bool dark) {
    QImage image;
    if (picture.isEmpty() || !image.loadFromData(picture)) return {};
    // One pixel of the shrunk picture is its mean colour.
    const QColor mean = image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    const float hue = mean.hslHueF();
    const float saturation = std::min(mean.hslSaturationF(), 0.6f);
    return QColor::fromHslF(hue < 0 ? 0 : hue, saturation, dark ? 0.28f : 0.86f);
}

UserProfileFacade::UserProfileFacade(std::unique_ptr<UserProfileCubit> cubit, ProfileFaces& faces,
                                     ThemeController& theme, AccountNavigator& navigator,
                                     SettingsCategoryDoor& settings, UserReports* reports, QObject* parent)
    : AccountFacade(theme, navigator, parent),
      cubit_(std::move(cubit)),
      faces_(faces),
      settings_(settings),
      reports_(reports) {
    follow<UserProfileState>(*cubit_, [this](const UserProfileState&) { tintFromFace(); });
    tintFromFace();
}

UserProfileFacade::~UserProfileFacade() {
    stopFollowing();
    cubit_->close();
}

void UserProfileFacade::tintFromFace() {
    const QString id = userId();
    if (id != tintedFor_) {
        tintedFor_ = id;
        tint_ = QColor();
    }
    if (tint_.isValid()) return;
    const std::optional<QByteArray> held = faces_.heldPicture(id);
    if (held) tint_ = stripTintOf(*held, theme().dark());
}

void UserProfileFacade::report() {
    if (!reports_ || !showsVerbs()) return;
    reports_->reportUser(false, displayName(), userId(), handle());
}

QString UserProfileFacade::failureText() const {
    if (!failed()) return {};
    return pick(rateLimited() ? texts::kLookupsLimited : texts::kProfileFailed);
}

QString UserProfileFacade::displayName() const {
    const auto& p = cubit_->state().profile;
    return p && p->displayName ? *p->displayName : QString();
}

QString UserProfileFacade::name() const {
    return resolveUserName(displayName(), userId(), handle());
}

QString UserProfileFacade::handleLine() const {
    const QString h = handle();
    const QString shown = displayName().trimmed();
    if (h.isEmpty() || shown.isEmpty() || shown == h) return {};
    return QStringLiteral("@") + h;
}

QStringList UserProfileFacade::roles() const {
    QStringList out;
    const auto& context = cubit_->state().args.serverContext;
    if (!context) return out;
    for (const Role& role : context->roles)
        if (!role.isEveryone) out << role.name;
    return out;
}

QString UserProfileFacade::bio() const {
    const auto& p = cubit_->state().profile;
    return p && p->bio ? *p->bio : QString();
}

bool UserProfileFacade::hasCard() const {
    const auto& p = cubit_->state().profile;
    return p && (!bio().isEmpty() || p->memberSince.has_value());
}

QString UserProfileFacade::dateText(const QDateTime& when) const {
    return shortDate(when, language());
}

QString UserProfileFacade::memberSinceDate() const {
    const auto& p = cubit_->state().profile;
    return p && p->memberSince ? dateText(*p->memberSince) : QString();
}

QString UserProfileFacade::memberSinceLine() const {
    const QString date = memberSinceDate();
    if (date.isEmpty() || hasServerContext()) return {};
    return pick(texts::kMemberSinceDate).arg(date);
}

QString UserProfileFacade::joinedDate() const {
    const auto& context = cubit_->state().args.serverContext;
    return context && context->member.joinedAt ? dateText(*context->member.joinedAt) : QString();
}

QString UserProfileFacade::serverId() const {
    const auto& context = cubit_->state().args.serverContext;
    return context ? context->serverId : QString();
}

QString UserProfileFacade::serverName() const {
    const auto& context = cubit_->state().args.serverContext;
    return context ? context->serverName : QString();
}

QVariantList UserProfileFacade::commands() const {
    QVariantList out;
    const auto& p = cubit_->state().profile;
    if (!p || !p->isBot) return out;
    for (const BotCommand& command : p->commands)
        out << QVariantMap{{QStringLiteral("name"), command.name},
                           {QStringLiteral("description"), command.description}};
    return out;
}

bool UserProfileFacade::showsMutuals() const {
    return loaded() && !failed() && !deleted() && !isBot() && !isSelf();
}

QString UserProfileFacade::serversTab() const {
    const auto& p = cubit_->state().profile;
    return pick(texts::kMutualServers).arg(p ? p->mutualServersTotal : 0);
}

QString UserProfileFacade::friendsTab() const {
    const auto& p = cubit_->state().profile;
    return pick(texts::kMutualFriends).arg(p ? p->mutualFriendsTotal : 0);
}

QVariantList UserProfileFacade::mutualServers() const {
    QVariantList out;
    const auto& p = cubit_->state().profile;
    if (!p) return out;
    for (const MutualServer& s : p->mutualServers)
        out << QVariantMap{{QStringLiteral("id"), s.id}, {QStringLiteral("name"), s.name}};
    return out;
}

QVariantList UserProfileFacade::mutualFriends() const {
    QVariantList out;
    const auto& p = cubit_->state().profile;
    if (!p) return out;
    for (const MutualFriend& f : p->mutualFriends)
        out << QVariantMap{{QStringLiteral("id"), f.userId},
                           {QStringLiteral("name"), resolveUserName(f.displayName.value_or(QString()), f.userId,
                                                                    f.username.value_or(QString()))}};
    return out;
}

QString UserProfileFacade::moreServersLine() const {
    const auto& p = cubit_->state().profile;
    const int64_t k = p ? mutualsBeyond(p->mutualServersTotal, p->mutualServers.size()) : 0;
    return k > 0 ? pick(texts::kAndMore).arg(k) : QString();
}

QString UserProfileFacade::moreFriendsLine() const {
    const auto& p = cubit_->state().profile;
    const int64_t k = p ? mutualsBeyond(p->mutualFriendsTotal, p->mutualFriends.size()) : 0;
    return k > 0 ? pick(texts::kAndMore).arg(k) : QString();
}

void UserProfileFacade::leaveFor(const QString& location, std::any extra) {
    // Popping ends this facade: take what is needed first.
    AccountNavigator& nav = navigator();
    nav.pop();
    nav.push(location, std::move(extra));
}

void UserProfileFacade::message() {
    if (cubit_->state().args.fromConversation) {
        close();
        return;
    }
    leaveFor(QStringLiteral("/chat/new/") + userId());
}

void UserProfileFacade::editProfile(bool compactWindow) {
    // Popping ends this facade: take what is needed first.
    SettingsCategoryDoor& settings = settings_;
    navigator().pop();
    settings.open(QStringLiteral("profile"), QStringLiteral("/settings/profile"), compactWindow);
}

void UserProfileFacade::viewFriend(const QString& friendId) {
    if (friendId.isEmpty()) return;
    cubit_->show(UserProfileArgs{friendId, std::nullopt, false});
}

void UserProfileFacade::messageFriend(const QString& friendId) {
    if (friendId.isEmpty()) return;
    leaveFor(QStringLiteral("/chat/new/") + friendId);
}

void UserProfileFacade::openServer(const QString& id, const QString& serverName) {
    if (id.isEmpty()) return;
    AccountNavigator& nav = navigator();
    nav.pop();
    nav.go(QStringLiteral("/servers/") + id, notification::ServerRouteArgs{id, serverName, ServerRole::member, {}});
}

}  // namespace kavru::account
