#pragma once

// Which conversations and channels the workspaces' content panes draw right
// now. A workspace wraps the content it shows in ShownInContentPane, which
// records itself here while it is mounted; the notification logic asks.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <unordered_map>

namespace kavru::shell {

enum class PaneKind { conversation, channel };

class ContentPanes final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool showsConversation(const QString& conversationId) const;
    bool showsChannel(const QString& channelId) const;

    // What `view` draws now, replacing what it drew before; changed() only
    // when that is new.
    void record(const void* view, PaneKind kind, const QString& id);
    // `view` is gone; changed() only when it had an entry.
    void forget(const void* view);

signals:
    void changed();

private:
    bool shows(PaneKind kind, const QString& id) const;

    struct Entry {
        PaneKind kind;
        QString id;
    };
    std::unordered_map<const void*, Entry> entries_;
};

// The wrapper a workspace puts around the content of its selection. Without
// `panes` it records nothing.
class ShownInContentPane : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(kavru::shell::ContentPanes* panes READ panes WRITE setPanes NOTIFY settingsChanged)
    Q_PROPERTY(QString paneId READ paneId WRITE setPaneId NOTIFY settingsChanged)
    // "conversation" or "channel".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY settingsChanged)
public:
    explicit ShownInContentPane(QQuickItem* parent = nullptr);
    ~ShownInContentPane() override;

    ContentPanes* panes() const { return panes_; }
    void setPanes(ContentPanes* panes);
    QString paneId() const { return id_; }
    void setPaneId(const QString& id);
    QString kind() const {
        return kind_ == PaneKind::channel ? QStringLiteral("channel") : QStringLiteral("conversation");
    }
    void setKind(const QString& kind);

signals:
    void settingsChanged();

protected:
    void componentComplete() override;

private:
    void update();

    QPointer<ContentPanes> panes_;
    QString id_;
    PaneKind kind_ = PaneKind::conversation;
    bool complete_ = false;
};

}  // namespace kavru::shell
