#pragma once

// The conversation list as QML sees it: the compact page's list and the
// desktop workspace (the conversations column, the selected conversation's
// pane and a group's info pane), over the one list holder and the one
// workspace holder.

#include "features/account/account_ports.h"
#include "base/state/keyed_list_model.h"
#include "base/state/state_facade.h"

#include <QObject>
#include <QString>
#include <QTimeZone>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/time/clock.h"
#include "features/conversations/chat_workspace_cubit.h"
#include "features/conversations/conversation_list_bloc.h"
#include "features/conversations/conversation_rows.h"
#include "features/conversations/conversations_ports.h"
#endif
#include "features/shell/content_panes.h"

#include <memory>
#include <optional>

namespace kavru {
class ThemeController;
}

namespace kavru::conversations {

class ConversationFlows;
class ConversationVerbs;

// One row as its tile draws it.
struct ConversationRowView {
    QString id;
    QString title;
    QString subtitle;
    QString timeLabel;
    int64_t unreadCount = 0;
    bool isGroup = false;
    QString peerId;
    // -1 without one.
    int64_t memberCount = -1;
    bool operator==(const ConversationRowView&) const = default;
};

class ConversationRowsModel final : public KeyedListModel<ConversationRowView> {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        TimeLabelRole,
        UnreadRole,
        GroupRole,
        PeerIdRole,
        MemberCountRole,
    };
    using KeyedListModel::KeyedListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const ConversationRowView& row) const override { return row.id; }
};

// What the tile shows of a row, in a language, at a time, in a time zone.
ConversationRowView rowViewOf(const ConversationListRow& row, const AppLocalizations& texts, const QDateTime& now,
                              bool use24Hour, NoticeWording noticeText,
                              const QTimeZone& zone = QTimeZone::systemTimeZone());
// The same with the time labels of the whole list at hand.
ConversationRowView rowViewOf(const ConversationListRow& row, const AppLocalizations& texts,
                              ConversationTimeLabels& times, NoticeWording noticeText);

// "docked", "split" or "single".
QString chatWorkspaceLayoutName(double width);

class ConversationListFacade final : public StateFacade {
    Q_OBJECT
    // "loading", "error" or "ready".
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // The failure of the last pull ("" when none).
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(bool showDeviceBanner READ showDeviceBanner NOTIFY stateChanged)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY stateChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY stateChanged)
    Q_PROPERTY(bool infoOpen READ infoOpen NOTIFY stateChanged)
    // The selected conversation is listed (its pane shows).
    Q_PROPERTY(bool selectedListed READ selectedListed NOTIFY stateChanged)
    // With a selection not listed yet: the plain pane, else "Pick a conversation.".
    Q_PROPERTY(bool showsPaneGround READ showsPaneGround NOTIFY stateChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY stateChanged)
    Q_PROPERTY(bool selectedIsGroup READ selectedIsGroup NOTIFY stateChanged)
    Q_PROPERTY(QString selectedPeerId READ selectedPeerId NOTIFY stateChanged)
    Q_PROPERTY(int selectedMemberCount READ selectedMemberCount NOTIFY stateChanged)
    Q_PROPERTY(bool showsInfoPane READ showsInfoPane NOTIFY stateChanged)
    Q_PROPERTY(QObject* chatPane READ chatPane NOTIFY panesChanged)
    Q_PROPERTY(QString chatPaneFile READ chatPaneFile NOTIFY panesChanged)
    Q_PROPERTY(QObject* infoPane READ infoPane NOTIFY panesChanged)
    Q_PROPERTY(QString infoPaneFile READ infoPaneFile NOTIFY panesChanged)
    // Where the shown conversation is recorded as on screen.
    Q_PROPERTY(QObject* contentPanes READ contentPanes CONSTANT)
    // The start-chat flows its views open.
    Q_PROPERTY(QObject* flows READ flows CONSTANT)
    // The verbs of the rows and of the selected conversation's header.
    Q_PROPERTY(QObject* conversationVerbs READ conversationVerbs CONSTANT)

public:
    // Every reference must outlive the facade.
    // `settings`: where the new-device banner sends the user.
    ConversationListFacade(ConversationListBloc& list, ChatWorkspaceCubit& workspace, ConversationPanes& panes,
                           ConversationNavigation& navigation, shell::ContentPanes& contentPanes,
                           ThemeController& theme, Clock& clock, NoticeWording noticeText,
                           std::unique_ptr<ConversationFlows> flows, std::unique_ptr<ConversationVerbs> verbs,
                           account::SettingsCategoryDoor& settings, QObject* parent = nullptr);
    ~ConversationListFacade() override;

    QString status() const;
    QString errorText() const;
    QString failureText() const;
    bool showDeviceBanner() const;
    QObject* rows() { return &rows_; }
    int rowCount() const { return rows_.rowCount(); }
    QString selectedId() const { return workspace_.state().selectedId.value_or(QString()); }
    bool infoOpen() const { return workspace_.state().infoOpen; }
    bool selectedListed() const { return selectedRow() != nullptr; }
    bool showsPaneGround() const;
    QString selectedTitle() const;
    bool selectedIsGroup() const;
    QString selectedPeerId() const;
    int selectedMemberCount() const;
    bool showsInfoPane() const;
    QObject* chatPane() const { return chat_.screen ? chat_.screen->facade() : nullptr; }
    QString chatPaneFile() const { return chat_.qmlFile; }
    QObject* infoPane() const { return info_.screen ? info_.screen->facade() : nullptr; }
    QString infoPaneFile() const { return info_.qmlFile; }
    QObject* contentPanes() const { return &contentPanes_; }
    QObject* flows() const;
    QObject* conversationVerbs() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void dismissBanner();
    // Dismisses the banner and opens the device list.
    // Dismisses the banner and opens the settings' "devices" category.
    Q_INVOKABLE void reviewDevices(bool compactWindow);
    // A tap on a row: the chat page on a compact window, else the selection.
    Q_INVOKABLE void open(const QString& conversationId, bool compact);
    Q_INVOKABLE void select(const QString& conversationId) { workspace_.select(conversationId); }
    Q_INVOKABLE void clearSelection() { workspace_.clear(); }
    Q_INVOKABLE void toggleInfo() { workspace_.toggleInfo(); }
    Q_INVOKABLE void closeInfo() { workspace_.closeInfo(); }
    // Starting a chat on a compact window is a page; wider it is a dialog
    // the view opens with a form from newStartChat().
    Q_INVOKABLE void pushStartChat();
    Q_INVOKABLE QString layoutFor(double width) const { return chatWorkspaceLayoutName(width); }
    Q_INVOKABLE double columnWidth() const { return kConversationsColumnWidth; }

signals:
    void panesChanged();

private:
    const ConversationListRow* selectedRow() const;
    void onList();
    void rebuildRows();
    void placePanes();

    ConversationListBloc& list_;
    ChatWorkspaceCubit& workspace_;
    ConversationPanes& panes_;
    ConversationNavigation& navigation_;
    shell::ContentPanes& contentPanes_;
    ThemeController& theme_;
    Clock& clock_;
    NoticeWording noticeText_;
    account::SettingsCategoryDoor& settings_;
    std::unique_ptr<ConversationFlows> flows_;
    std::unique_ptr<ConversationVerbs> verbs_;
    ConversationRowsModel rows_;
    ConversationPane chat_;
    QString chatFor_;
    ConversationPane info_;
    QString infoFor_;
    SubscriptionBag follows_;
};

}  // namespace kavru::conversations
