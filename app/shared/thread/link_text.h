#pragma once

// Message text with live links and mention chips. The text stays plain (a
// read-only TextEdit); this object finds its links (one grammar, findLinks),
// paints them in the link colour with the hovered one underlined, paints the
// mentions of a message split into runs in their mention styles, answers
// which link or mention lies under a text position, and says what opening a
// link means.

#include "core/links/app_links.h"
#include "shared/composer/mention_tokens.h"
#include "shared/theme/theme_controller.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QString>
#include <QVariantList>

#include <vector>

namespace kavru::thread {

// A message's mention runs as views take them: one map per run, {text, kind
// ("text", "everyone", "role", "user" or "unknown"), colour (an RGB integer,
// absent without one), handle, userId (empty when absent)}.
QVariantList mentionRunList(const std::vector<MentionRun>& runs);
std::vector<MentionRun> mentionRunsOf(const QVariantList& list);

// One mention of the shown text: the stretch [start, end) of a run that is
// not plain text.
struct MentionSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    MentionRunKind kind = MentionRunKind::user;
    std::optional<int> colour;
    QString handle;  // empty when the user has none
    QString userId;  // empty for "@everyone", roles and unknown targets
    bool operator==(const MentionSpan&) const = default;
};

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

class LinkTextModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // The runs of a message with mentions (mentionRunList); empty for none.
    Q_PROPERTY(QVariantList mentions READ mentions WRITE setMentions NOTIFY changed)
    // What the view shows: the runs' texts joined, or `text` without runs.
    Q_PROPERTY(QString shown READ shown NOTIFY changed)
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY changed)
    // The number of the link under the pointer, or -1.
    Q_PROPERTY(int hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int mentionCount READ mentionCount NOTIFY changed)
    // The height of each line of the document in pixels (0: the font's own).
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY changed)
public:
    explicit LinkTextModel(QObject* parent = nullptr);
    ~LinkTextModel() override;
    // Made in QML: takes the thread's services and the theme whose mention
    // styles paint the chips from its engine (engine_services.h).
    void classBegin() override;
    void componentComplete() override {}

    void setServices(ThreadServices* services);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    QVariantList mentions() const { return mentionRunList(mentionRuns_); }
    void setMentions(const QVariantList& runs);
    const QString& shown() const { return shown_; }
    ThemeController* theme() const { return theme_; }
    void setTheme(ThemeController* theme);
    int mentionCount() const { return static_cast<int>(mentionSpans_.size()); }
    const std::vector<MentionSpan>& mentionSpans() const { return mentionSpans_; }
    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    QColor linkColor() const { return linkColor_; }
    void setLinkColor(const QColor& color);
    int hovered() const { return hovered_; }
    void setHovered(int number);
    qreal lineHeight() const { return lineHeight_; }
    void setLineHeight(qreal height);
    int count() const { return static_cast<int>(runs_.size()); }
    const std::vector<LinkRun>& runs() const { return runs_; }

    // The link at a text position (TextEdit.positionAt), or -1.
    Q_INVOKABLE int linkAt(int position) const;
    // The mention at a text position: {start, end, handle, userId}, or an
    // empty map.
    Q_INVOKABLE QVariantMap mentionAt(int position) const;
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
    // Gives every block of the document the line height (a new text
    // arrives with blocks of its own).
    void applyLineHeight();

    QPointer<ThreadServices> services_;
    QString text_;
    std::vector<MentionRun> mentionRuns_;
    QString shown_;
    std::vector<MentionSpan> mentionSpans_;
    QPointer<ThemeController> theme_;
    QMetaObject::Connection restyling_;
    QPointer<QQuickTextDocument> document_;
    QColor linkColor_;
    int hovered_ = -1;
    std::vector<LinkRun> runs_;
    Painter* painter_ = nullptr;
    qreal lineHeight_ = 0;
    QMetaObject::Connection contents_;
};

}  // namespace kavru::thread
