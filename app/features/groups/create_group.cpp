#include "features/groups/create_group.h"

#include "base/async/spawn.h"
#include "core/conversation/conversation_creation.h"
#include "core/network/refusal_texts.h"
#include "features/groups/groups_texts.h"

#include <QSet>

namespace kavru::groups {

QString createGroupErrorLine(const CreateGroupError& error, QStringView language) {
    switch (error.kind) {
    case CreateGroupError::Kind::pickTwo:
        return kPickTwo.pick(language);
    case CreateGroupError::Kind::nameRequired:
        return kNameRequired.pick(language);
    case CreateGroupError::Kind::groupNameRequired:
        return kGroupNameRequired.pick(language);
    case CreateGroupError::Kind::request:
        break;
    }
    return requestFailureLine(languageOf(language), error.error).value_or(kCreateFailed.pick(language));
}

CreateGroupForm::CreateGroupForm(GroupCreator& creator, bool inDialog)
    : Cubit(CreateGroupState{}), creator_(creator), inDialog_(inDialog) {}

void CreateGroupForm::setPicked(std::vector<PickedUser> picked) {
    CreateGroupState next = state();
    next.picked = std::move(picked);
    emitState(std::move(next));
}

void CreateGroupForm::setName(const QString& name) {
    CreateGroupState next = state();
    next.name = name;
    emitState(std::move(next));
}

void CreateGroupForm::next() {
    if (inDialog_ || state().step != 0 || state().busy) return;
    QSet<QString> distinct;
    for (const PickedUser& user : state().picked) distinct.insert(user.userId);
    CreateGroupState next = state();
    next.error.reset();
    if (distinct.size() >= 2)
        next.step = 1;
    else
        next.error = CreateGroupError{CreateGroupError::Kind::pickTwo, nullptr};
    emitState(std::move(next));
}

void CreateGroupForm::back() {
    if (inDialog_ || state().step != 1 || state().busy) return;
    CreateGroupState next = state();
    next.step = 0;
    next.error.reset();
    emitState(std::move(next));
}

void CreateGroupForm::create() {
    if (state().busy) return;
    if (!inDialog_) {
        if (state().step != 1) return;
        if (state().name.trimmed().isEmpty()) {
            CreateGroupState next = state();
            next.error = CreateGroupError{CreateGroupError::Kind::nameRequired, nullptr};
            emitState(std::move(next));
            return;
        }
    }
    submit();
}

void CreateGroupForm::submitFromKeyboard() {
    if (!inDialog_ || state().busy) return;
    submit();
}

void CreateGroupForm::submit() {
    if (isClosed()) return;
    CreateGroupState next = state();
    next.error.reset();
    next.busy = true;
    emitState(next);
    QStringList ids;
    for (const PickedUser& user : next.picked) ids.append(user.userId);
    spawn(runSubmit(std::move(ids), next.name), "create group");
}

QCoro::Task<> CreateGroupForm::runSubmit(QStringList ids, QString name) {
    const LifetimeGuard alive = lifetime_.guard();
    std::optional<QString> id;
    CreateGroupError failure;
    try {
        auto create = creator_.createGroup(std::move(ids), std::move(name));
        id = co_await std::move(create);
    } catch (const conversation::GroupFormException& e) {
        failure.kind = e.refusal() == conversation::GroupFormRefusal::tooFewMembers
                           ? CreateGroupError::Kind::pickTwo
                           : CreateGroupError::Kind::groupNameRequired;
    } catch (...) {
        failure.kind = CreateGroupError::Kind::request;
        failure.error = std::current_exception();
    }
    if (!alive || isClosed()) co_return;
    if (id) {
        created_.add(*id);
        co_return;
    }
    CreateGroupState next = state();
    next.busy = false;
    next.error = failure;
    emitState(std::move(next));
}

}  // namespace kavru::groups
