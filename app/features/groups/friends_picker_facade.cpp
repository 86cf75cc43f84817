#include "features/groups/friends_picker_facade.h"

#include "features/groups/friend_presence.h"
#include "features/groups/groups_texts.h"
#include "shared/theme/theme_controller.h"

#include <algorithm>

namespace kavru::groups {

namespace {

QVariantList choiceList(const std::vector<PickedUser>& users) {
    QVariantList out;
    for (const PickedUser& user : users) {
        out.append(QVariantMap{{QStringLiteral("userId"), user.userId},
                               {QStringLiteral("username"), user.username.value_or(QString())}});
    }
    return out;
}

QString textOf(const char* name, const QString& language) {
    for (const NamedText& t : kGroupsTexts) {
        if (qstrcmp(t.name, name) == 0) return t.text.pick(language);
    }
    return {};
}

}  // namespace

FriendsPickerFacade::FriendsPickerFacade(std::unique_ptr<FriendsPicker> picker, ThemeController& theme, QObject* parent)
    : StateFacade(parent),
      picker_(std::move(picker)),
      theme_(theme),
      rows_({"key", "kind", "userId", "title", "subtitle", "ticked", "enabled", "dot"}) {
    follow<FriendsPickerState>(*picker_, [this](const FriendsPickerState& state) {
        refreshRows();
        if (state.choice() != lastChoice_) {
            lastChoice_ = state.choice();
            emit choiceChanged();
        }
        if (state.query.isEmpty() && !lastQuery_.isEmpty()) emit queryCleared();
        lastQuery_ = state.query;
    });
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        refreshRows();
        emit stateChanged();
    });
    refreshRows();
}

FriendsPickerFacade::~FriendsPickerFacade() {
    stopFollowing();
    picker_->close();
}

bool FriendsPickerFacade::loading() const {
    return !picker_->state().friends.has_value();
}

QString FriendsPickerFacade::query() const {
    return picker_->state().query;
}

QString FriendsPickerFacade::errorLine() const {
    const auto& error = picker_->state().resolveError;
    return error ? resolveErrorText(*error).pick(theme_.language()) : QString();
}

bool FriendsPickerFacade::emptyState() const {
    return !loading() && picker_->showsEmptyState();
}

bool FriendsPickerFacade::resolving() const {
    return picker_->state().resolving;
}

QVariantList FriendsPickerFacade::choice() const {
    return choiceList(picker_->state().choice());
}

int FriendsPickerFacade::choiceCount() const {
    return static_cast<int>(picker_->state().choice().size());
}

void FriendsPickerFacade::setQuery(const QString& text) {
    lastQuery_ = text;
    picker_->setQuery(text);
}

void FriendsPickerFacade::toggle(const QString& userId, bool ticked) {
    picker_->toggle(userId, ticked);
}

void FriendsPickerFacade::flip(const QString& userId) {
    const auto& picked = picker_->state().picked;
    const bool ticked =
        std::any_of(picked.begin(), picked.end(), [&](const PickedUser& p) { return p.userId == userId; });
    picker_->toggle(userId, !ticked);
}

void FriendsPickerFacade::lookUp() {
    picker_->lookUp();
}

void FriendsPickerFacade::removeResolved(const QString& userId) {
    picker_->removeResolved(userId);
}

void FriendsPickerFacade::refreshRows() {
    const QString lang = theme_.language();
    const FriendsPickerState& state = picker_->state();
    std::vector<QVariantMap> rows;
    for (const PickedUser& user : state.resolved) {
        const QString name = user.username.value_or(QString()).trimmed();
        rows.push_back({{QStringLiteral("key"), QStringLiteral("resolved-") + user.userId},
                        {QStringLiteral("kind"), QStringLiteral("resolved")},
                        {QStringLiteral("userId"), user.userId},
                        {QStringLiteral("title"), name.isEmpty() ? user.userId : name},
                        {QStringLiteral("subtitle"), textOf("pickerAdded", lang)},
                        {QStringLiteral("ticked"), true},
                        {QStringLiteral("enabled"), true},
                        {QStringLiteral("dot"), QStringLiteral("none")}});
    }
    if (const auto candidate = picker_->lookupOffered()) {
        rows.push_back({{QStringLiteral("key"), QStringLiteral("lookup")},
                        {QStringLiteral("kind"), QStringLiteral("lookup")},
                        {QStringLiteral("userId"), *candidate},
                        {QStringLiteral("title"), kAddByUsername.pick(lang).arg(*candidate)},
                        {QStringLiteral("subtitle"), textOf("pickerLookupLine", lang)},
                        {QStringLiteral("ticked"), false},
                        {QStringLiteral("enabled"), !state.resolving},
                        {QStringLiteral("dot"), QStringLiteral("none")}});
    }
    for (const PickerFriend& f : picker_->shown()) {
        const bool ticked = f.alreadyMember || std::any_of(state.picked.begin(), state.picked.end(),
                                                           [&](const PickedUser& p) { return p.userId == f.userId; });
        const PresenceDot dot = f.presence == FriendPresenceState::online ? PresenceDot::online
                                : f.presence == FriendPresenceState::away ? PresenceDot::away
                                                                          : PresenceDot::offline;
        rows.push_back({{QStringLiteral("key"), QStringLiteral("friend-") + f.userId},
                        {QStringLiteral("kind"), QStringLiteral("friend")},
                        {QStringLiteral("userId"), f.userId},
                        {QStringLiteral("title"), f.label()},
                        {QStringLiteral("subtitle"), f.alreadyMember ? textOf("pickerAlreadyMember", lang)
                                                                     : friendStateWord(f.presence).pick(lang)},
                        {QStringLiteral("ticked"), ticked},
                        {QStringLiteral("enabled"), !f.alreadyMember},
                        {QStringLiteral("dot"), presenceDotName(dot)}});
    }
    rows_.setRows(std::move(rows));
}

std::unique_ptr<FriendsPickerFacade> FriendPickers::make(const QStringList& alreadyMemberIds) const {
    auto picker = std::make_unique<FriendsPicker>(friends_, presence_, lookup_,
                                                  QSet<QString>(alreadyMemberIds.begin(), alreadyMemberIds.end()));
    return std::make_unique<FriendsPickerFacade>(std::move(picker), theme_);
}

}  // namespace kavru::groups
