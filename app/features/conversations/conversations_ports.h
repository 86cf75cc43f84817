#pragma once

// What the conversation screens need of the router and of the areas built
// after them (the chat pane, the group info pane), as narrow faces. The
// composition root binds the panes to the areas that draw them.

#include "features/conversations/conversation_facts.h"
#include "features/shell/route_screens.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kavru::shell {
class Router;
}

namespace kavru::conversations {

// The router's stack as these screens move on it.
class ConversationNavigation {
public:
    virtual ~ConversationNavigation() = default;
    virtual void push(const QString& location) = 0;
    virtual void go(const QString& location) = 0;
    // False when only one page is left.
    virtual bool pop() = 0;
    virtual QString topLocation() const = 0;
    // "/users/" + id; `fromConversation` when opened from the direct
    // conversation with that user (its "Message" then only closes it).
    virtual void showUserProfile(const QString& userId, bool fromConversation) = 0;
};

class RouterNavigation final : public ConversationNavigation {
public:
    explicit RouterNavigation(shell::Router& router) : router_(router) {}
    void push(const QString& location) override;
    void go(const QString& location) override;
    bool pop() override;
    QString topLocation() const override;
    void showUserProfile(const QString& userId, bool fromConversation) override;

private:
    shell::Router& router_;
};

// Opens group creation in the form the window's width asks for (a dialog,
// or the creation page on a compact window).
class GroupCreation {
public:
    virtual ~GroupCreation() = default;
    virtual void openCreateGroup() = 0;
};

// One pane of the workspace: its screen (facade and holder) and the QML
// file that draws it (the file's root gets `facade`).
struct ConversationPane {
    std::unique_ptr<shell::RouteScreen> screen;
    QString qmlFile;
};

// The panes the workspace shows beside its conversations column.
class ConversationPanes {
public:
    virtual ~ConversationPanes() = default;
    // The conversation itself, in its wide form.
    virtual ConversationPane chatPane(const QString& conversationId, const ConversationFacts& facts) = 0;
    // A group's info, in its in-pane form.
    virtual ConversationPane groupInfoPane(const QString& conversationId) = 0;
};

// What a placeholder pane shows.
class PlaceholderPaneFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString conversationId READ conversationId CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    // "chat" or "group-info".
    Q_PROPERTY(QString kind READ kind CONSTANT)
public:
    PlaceholderPaneFacade(QString conversationId, QString title, QString kind)
        : conversationId_(std::move(conversationId)), title_(std::move(title)), kind_(std::move(kind)) {}
    QString conversationId() const { return conversationId_; }
    QString title() const { return title_; }
    QString kind() const { return kind_; }

private:
    QString conversationId_;
    QString title_;
    QString kind_;
};

// Until the chat and group info areas are bound: a plain pane naming the
// conversation.
class PlaceholderPanes final : public ConversationPanes {
public:
    ConversationPane chatPane(const QString& conversationId, const ConversationFacts& facts) override;
    ConversationPane groupInfoPane(const QString& conversationId) override;
};

}  // namespace kavru::conversations
