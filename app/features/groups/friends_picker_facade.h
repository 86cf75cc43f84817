#pragma once

// The friend picker as QML sees it (`FriendsPicker`, `FriendsPickerDialog`,
// `FriendsPickerPage`).

#include "base/state/state_facade.h"
#include "features/groups/map_rows_model.h"
#ifndef Q_MOC_RUN
#include "features/groups/friends_picker.h"
#endif

#include <QVariantList>

#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::groups {

class FriendsPicker;

// Roles of `rows`: key, kind ("resolved", "lookup", "friend"), userId,
// title, subtitle, ticked, enabled, dot.
class FriendsPickerFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY stateChanged)
    Q_PROPERTY(bool emptyState READ emptyState NOTIFY stateChanged)
    Q_PROPERTY(bool resolving READ resolving NOTIFY stateChanged)
    Q_PROPERTY(QVariantList choice READ choice NOTIFY choiceChanged)
    Q_PROPERTY(int choiceCount READ choiceCount NOTIFY choiceChanged)

public:
    FriendsPickerFacade(std::unique_ptr<FriendsPicker> picker, ThemeController& theme, QObject* parent = nullptr);
    ~FriendsPickerFacade() override;

    bool loading() const;
    QObject* rows() { return &rows_; }
    QString query() const;
    QString errorLine() const;
    bool emptyState() const;
    bool resolving() const;
    // [{userId, username}] in the picker's order.
    QVariantList choice() const;
    int choiceCount() const;
    FriendsPicker& picker() { return *picker_; }

    Q_INVOKABLE void setQuery(const QString& text);
    Q_INVOKABLE void toggle(const QString& userId, bool ticked);
    // Ticks an unticked friend and unticks a ticked one (a click on the row).
    Q_INVOKABLE void flip(const QString& userId);
    Q_INVOKABLE void lookUp();
    Q_INVOKABLE void removeResolved(const QString& userId);

signals:
    void choiceChanged();
    // The query was emptied by the picker (after a look-up): the field follows.
    void queryCleared();

private:
    void refreshRows();

    std::unique_ptr<FriendsPicker> picker_;
    ThemeController& theme_;
    MapRowsModel rows_;
    QString lastQuery_;
    std::vector<PickedUser> lastChoice_;
};

// Makes friend pickers for the views that let the user choose people.
// Every reference must outlive it.
class FriendPickers {
public:
    FriendPickers(FriendsReader& friends, social::FriendPresenceStore& presence, conversation::UserLookup& lookup,
                  ThemeController& theme)
        : friends_(friends), presence_(presence), lookup_(lookup), theme_(theme) {}

    // A picker with the members already in.
    std::unique_ptr<FriendsPickerFacade> make(const QStringList& alreadyMemberIds) const;

private:
    FriendsReader& friends_;
    social::FriendPresenceStore& presence_;
    conversation::UserLookup& lookup_;
    ThemeController& theme_;
};

}  // namespace kavru::groups
