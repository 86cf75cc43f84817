#pragma once

// The form that creates a group: members first, then a name. On a compact
// window it is a page of two steps (0 members, 1 name); in the dialog both
// show at once and the sync engine's own checks answer.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/stream.h"
#include "features/groups/friends_picker_model.h"
#include "features/groups/groups_ports.h"
#include "l10n/app_localizations.h"

#include <exception>
#include <optional>
#include <vector>

namespace kavru::groups {

struct CreateGroupError {
    enum class Kind { pickTwo, nameRequired, groupNameRequired, request };
    Kind kind = Kind::request;
    // The failure of a request (kind request).
    std::exception_ptr error;
    bool operator==(const CreateGroupError&) const = default;
};

// The error line in a language: the form's own texts, or for a request
// failure the refusal line chosen by the service's answer, else the
// fallback "Couldn't create the group.".
QString createGroupErrorLine(const CreateGroupError& error, QStringView language);

struct CreateGroupState {
    int step = 0;
    std::vector<PickedUser> picked;
    QString name;
    std::optional<CreateGroupError> error;
    bool busy = false;
    bool operator==(const CreateGroupState&) const = default;
};

class CreateGroupForm final : public Cubit<CreateGroupState> {
public:
    CreateGroupForm(GroupCreator& creator, bool inDialog);

    bool inDialog() const { return inDialog_; }
    void setPicked(std::vector<PickedUser> picked);
    void setName(const QString& name);
    // Page form, step 0: on to the name with at least two distinct people.
    void next();
    // Page form, step 1: back to the members; picks and name stay.
    void back();
    // "Create": the page form asks for a name first; the dialog submits.
    void create();
    // The dialog's done key: submits unless a request runs.
    void submitFromKeyboard();

    // The new conversation's id, once; the form stays busy (its owner closes it).
    Stream<QString>& created() { return created_; }

private:
    void submit();
    QCoro::Task<> runSubmit(QStringList ids, QString name);

    GroupCreator& creator_;
    bool inDialog_;
    Stream<QString> created_;
    Lifetime lifetime_;
};

}  // namespace kavru::groups
