#include "features/groups/groups_facades.h"

#include "features/groups/groups_texts.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>
#include <QSet>

namespace kavru::groups {

CreateGroupFacade::CreateGroupFacade(std::unique_ptr<CreateGroupForm> form, std::unique_ptr<FriendsPickerFacade> picker,
                                     ThemeController& theme, GroupsNavigator& navigator, QObject* parent)
    : StateFacade(parent), navigator_(navigator), form_(std::move(form)), picker_(std::move(picker)), theme_(theme) {
    follow(*form_);
    connect(picker_.get(), &FriendsPickerFacade::choiceChanged, this,
            [this] { form_->setPicked(picker_->picker().state().choice()); });
    connect(&theme_, &ThemeController::languageChanged, this, &StateFacade::stateChanged);
    createdSub_ = form_->created().listen([this](const QString& id) {
        if (!form_->inDialog()) navigator_.openCreatedConversation(id, true);
        emit created(id);
    });
}

CreateGroupFacade::~CreateGroupFacade() {
    createdSub_.cancel();
    stopFollowing();
    form_->close();
}

bool CreateGroupFacade::inDialog() const {
    return form_->inDialog();
}
int CreateGroupFacade::step() const {
    return form_->state().step;
}
bool CreateGroupFacade::busy() const {
    return form_->state().busy;
}
QString CreateGroupFacade::errorLine() const {
    const auto& error = form_->state().error;
    return error ? createGroupErrorLine(*error, theme_.language()) : QString();
}
QString CreateGroupFacade::name() const {
    return form_->state().name;
}
void CreateGroupFacade::setName(const QString& name) {
    form_->setName(name);
}
// The picker's choice as it is now: its change notice may still be on its way.
void CreateGroupFacade::next() {
    form_->setPicked(picker_->picker().state().choice());
    form_->next();
}
void CreateGroupFacade::back() {
    form_->back();
}
void CreateGroupFacade::create() {
    form_->setPicked(picker_->picker().state().choice());
    form_->create();
}
void CreateGroupFacade::submitFromKeyboard() {
    form_->setPicked(picker_->picker().state().choice());
    form_->submitFromKeyboard();
}
void CreateGroupFacade::pageBack() {
    if (form_->state().step == 1)
        form_->back();
    else if (!form_->inDialog())
        navigator_.popPage();
}

GroupInfoFacade::GroupInfoFacade(std::unique_ptr<GroupInfoCubit> cubit, ThemeController& theme,
                                 std::function<void()> close, FriendPickers pickers, GroupsNavigator& navigator,
                                 QObject* parent)
    : StateFacade(parent),
      cubit_(std::move(cubit)),
      theme_(theme),
      close_(std::move(close)),
      pickers_(pickers),
      navigator_(navigator),
      members_({"key", "userId", "username", "displayName", "roleLine", "self", "removable"}) {
    follow<GroupInfoState>(*cubit_, [this](const GroupInfoState&) { refreshRows(); });
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        refreshRows();
        emit stateChanged();
    });
    subscriptions_ += cubit_->toasts().listen(
        [this](const GroupToast& t) { emit toast(groupToastLine(t, theme_.language()), t.failure()); });
    subscriptions_ += cubit_->left().listen([this](bool) {
        if (close_) close_();
    });
    refreshRows();
}

GroupInfoFacade::~GroupInfoFacade() {
    subscriptions_.cancelAll();
    stopFollowing();
    cubit_->close();
}

QString GroupInfoFacade::conversationId() const {
    return cubit_->conversationId();
}
bool GroupInfoFacade::loading() const {
    return cubit_->state().loading;
}
bool GroupInfoFacade::failed() const {
    return !loading() && cubit_->state().error.has_value();
}
QString GroupInfoFacade::failureLine() const {
    const auto& error = cubit_->state().error;
    return error ? loadFailureLine(*error, theme_.language()) : QString();
}
bool GroupInfoFacade::busy() const {
    return cubit_->state().busy;
}
bool GroupInfoFacade::isAdmin() const {
    return cubit_->state().isAdmin();
}
bool GroupInfoFacade::canLeave() const {
    return cubit_->state().ownId.has_value() && !busy();
}
QString GroupInfoFacade::title() const {
    const GroupInfoState& s = cubit_->state();
    if (s.loading || s.error || !s.name) return kGroupWord.pick(theme_.language());
    return *s.name;
}
QString GroupInfoFacade::countLine() const {
    const auto& members = cubit_->state().members;
    return kMembersCount.pick(theme_.language()).arg(members ? static_cast<qsizetype>(members->size()) : 0);
}
QStringList GroupInfoFacade::memberIds() const {
    return cubit_->memberIds();
}
void GroupInfoFacade::load() {
    cubit_->load();
}
void GroupInfoFacade::back() {
    if (close_) close_();
}
void GroupInfoFacade::rename(const QString& name) {
    cubit_->rename(name);
}
void GroupInfoFacade::copyInvite() {
    cubit_->copyInvite();
}
void GroupInfoFacade::addPicked(const QVariantList& picked) {
    QStringList ids;
    for (const QVariant& entry : picked) ids.append(entry.toMap().value(QStringLiteral("userId")).toString());
    cubit_->addMembers(ids);
}
void GroupInfoFacade::removeMember(const QString& userId) {
    cubit_->removeMember(userId);
}
void GroupInfoFacade::leave() {
    cubit_->leave();
}
void GroupInfoFacade::setPicture() {
    cubit_->setPicture();
}
void GroupInfoFacade::removePicture() {
    cubit_->removePicture();
}
QString GroupInfoFacade::removeQuestion(const QString& shownName) const {
    return kRemoveMemberTitle.pick(theme_.language()).arg(shownName);
}

QString GroupInfoFacade::selfTitle(const QString& shownName) const {
    return kYouSuffix.pick(theme_.language()).arg(shownName);
}

QObject* GroupInfoFacade::friendsPicker(const QStringList& alreadyMemberIds) {
    auto picker = pickers_.make(alreadyMemberIds);
    QQmlEngine::setObjectOwnership(picker.get(), QQmlEngine::JavaScriptOwnership);
    return picker.release();
}

void GroupInfoFacade::openUserCard(const QString& userId) {
    navigator_.openUserCard(userId);
}

void GroupInfoFacade::refreshRows() {
    const GroupInfoState& s = cubit_->state();
    const QString lang = theme_.language();
    std::vector<QVariantMap> rows;
    if (s.members) {
        const bool admin = s.isAdmin();
        QSet<QString> seen;
        for (const GroupMember& m : *s.members) {
            // A member the service lists twice is shown once.
            if (seen.contains(m.userId)) continue;
            seen.insert(m.userId);
            const bool self = s.ownId && *s.ownId == m.userId;
            rows.push_back({{QStringLiteral("key"), m.userId},
                            {QStringLiteral("userId"), m.userId},
                            {QStringLiteral("username"), m.username.value_or(QString())},
                            {QStringLiteral("displayName"), m.displayName.value_or(QString())},
                            {QStringLiteral("roleLine"), roleLine(m.role, lang)},
                            {QStringLiteral("self"), self},
                            {QStringLiteral("removable"), admin && !self}});
        }
    }
    members_.setRows(std::move(rows));
}

}  // namespace kavru::groups
