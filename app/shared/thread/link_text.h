#pragma once

// Message text with live links. The text stays plain (a read-only
// TextEdit); this object finds its links (one grammar, findLinks), paints
// them in the link colour with the hovered one underlined, answers which
// link lies under a text position, and says what opening a link means.

#include "core/links/app_links.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QString>

#include <vector>

namespace kavru::thread {

class ThreadServices;

// One link of a text, numbered in text order.
struct LinkRun {
    int number = 0;
    qsizetype start = 0;
    qsizetype end = 0;
    QUrl address;  // as completed ("https://" before a "www." link)
    bool operator==(const LinkRun&) const = default;
};

// The links of the plain stretches of one text. Numbers run on across calls,
// so a text cut into several plain runs still numbers its links uniquely.
class LinkNumbering {
public:
    explicit LinkNumbering(QString webHost) : webHost_(std::move(webHost)) {}
    // The links of `stretch`, which starts at `offset` in the whole text.
    std::vector<LinkRun> withLinks(const QString& stretch, qsizetype offset = 0);

private:
    QString webHost_;
    int next_ = 0;
};

enum class LinkKind { web, appScreen, appJoin };
// What opening a link does: an app link that opens a screen opens at once,
// another app link (a group invite) asks to join first, any other link asks
// before the browser gets it.
LinkKind linkKindOf(const QUrl& address, const QString& webHost);

class LinkTextModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(kavru::thread::ThreadServices* services MEMBER services_ WRITE setServices NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY changed)
    // The number of the link under the pointer, or -1.
    Q_PROPERTY(int hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    explicit LinkTextModel(QObject* parent = nullptr);
    ~LinkTextModel() override;

    void setServices(ThreadServices* services);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    QColor linkColor() const { return linkColor_; }
    void setLinkColor(const QColor& color);
    int hovered() const { return hovered_; }
    void setHovered(int number);
    int count() const { return static_cast<int>(runs_.size()); }
    const std::vector<LinkRun>& runs() const { return runs_; }

    // The link at a text position (TextEdit.positionAt), or -1.
    Q_INVOKABLE int linkAt(int position) const;
    Q_INVOKABLE QString addressOf(int number) const;
    // "web", "appScreen" or "appJoin".
    Q_INVOKABLE QString kindOf(int number) const;
    Q_INVOKABLE void openExternally(const QString& address);
    // Opens an app link; `confirmed`: the signed-in user agreed to join.
    Q_INVOKABLE void openAppLink(const QString& address, bool confirmed);

signals:
    void changed();
    void hoveredChanged();
    // A join through a link failed, with the text to show.
    void joinFailed(const QString& text);

private:
    class Painter;
    QString webHost() const;
    void relink();

    QPointer<ThreadServices> services_;
    QString text_;
    QPointer<QQuickTextDocument> document_;
    QColor linkColor_;
    int hovered_ = -1;
    std::vector<LinkRun> runs_;
    Painter* painter_ = nullptr;
};

}  // namespace kavru::thread
