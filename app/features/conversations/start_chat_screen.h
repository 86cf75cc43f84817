#pragma once

// The start-chat form and the new-chat step as QML sees them: the page
// forms ("/chat/start", "/chat/new/:participantId") and the dialog forms.

#include "base/state/state_facade.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "core/conversation/conversation_creation.h"
#include "features/conversations/start_chat.h"
#endif

#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::conversations {

class StartChatFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)

public:
    StartChatFacade(std::unique_ptr<StartChatCubit> cubit, ThemeController& theme, ConversationNavigation& navigation,
                    QObject* parent = nullptr);
    ~StartChatFacade() override;

    QString errorText() const;
    bool busy() const { return cubit_->state().busy; }

    Q_INVOKABLE void submit(const QString& text);
    // The page form: the resolved user's new-chat page goes on top.
    Q_INVOKABLE void openNewChat(const QString& userId);
    Q_INVOKABLE void back();

signals:
    void resolved(const QString& userId);

private:
    std::unique_ptr<StartChatCubit> cubit_;
    ThemeController& theme_;
    ConversationNavigation& navigation_;
    int seenResolution_ = 0;
};

// Gets or creates the direct conversation with one user, once.
class NewChatFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString participantId READ participantId CONSTANT)

public:
    // References must outlive the facade.
    NewChatFacade(QString participantId, conversation::ConversationServices& services,
                  conversation::ConversationRows& rows, ThemeController& theme, ConversationNavigation& navigation,
                  QObject* parent = nullptr);
    ~NewChatFacade() override;

    QString participantId() const { return participantId_; }

    // Runs the creation (the first call only).
    Q_INVOKABLE void start();
    // The page form: open the created conversation, or after a failure go
    // back (or home when nothing is below).
    Q_INVOKABLE void openCreated(const QString& conversationId);
    Q_INVOKABLE void leave();

signals:
    void succeeded(const QString& conversationId);
    void failed(const QString& text);

private:
    QCoro::Task<> create();

    QString participantId_;
    conversation::ConversationServices& services_;
    conversation::ConversationRows& rows_;
    ThemeController& theme_;
    ConversationNavigation& navigation_;
    bool started_ = false;
    Lifetime lifetime_;
};

// The start-chat flow's forms for views that show them in dialogs, and the
// opening of a created conversation. The conversation list's facade holds
// one for its views ("flows").
class ConversationFlows final : public QObject {
    Q_OBJECT
public:
    // Every reference must outlive the flows.
    ConversationFlows(ThemeController& theme, conversation::UserLookup& users,
                      conversation::ConversationServices& services, conversation::ConversationRows& rows,
                      ConversationNavigation& navigation, QObject* parent = nullptr);

    // A new start-chat form (owned by the caller's view).
    Q_INVOKABLE QObject* startChatForm();
    // A new new-chat step for a user (owned by the caller's view).
    Q_INVOKABLE QObject* newChatForm(const QString& participantId);
    Q_INVOKABLE void openCreated(const QString& conversationId);
    Q_INVOKABLE void pushStartChat();
    Q_INVOKABLE void pushNewChat(const QString& participantId);

private:
    ThemeController& theme_;
    conversation::UserLookup& users_;
    conversation::ConversationServices& services_;
    conversation::ConversationRows& rows_;
    ConversationNavigation& navigation_;
};

}  // namespace kavru::conversations
