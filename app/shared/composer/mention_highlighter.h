#pragma once

// Paints a composer field's mention chips: the field stays a plain-text
// TextEdit, and the runs of its controller (picks, and "@everyone" where the
// field may mention everyone) get their colour and ground. The field's text
// and offsets are the controller's, so picks never drift.

#include "shared/composer/composer_controller.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>

namespace kavru {

class MentionHighlighter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(kavru::ComposerController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QColor foreground MEMBER foreground_ NOTIFY styleChanged)
    Q_PROPERTY(QColor ground MEMBER ground_ NOTIFY styleChanged)
    Q_PROPERTY(QColor unknownForeground MEMBER unknownForeground_ NOTIFY styleChanged)
public:
    explicit MentionHighlighter(QObject* parent = nullptr);
    ~MentionHighlighter() override;

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    ComposerController* controller() const { return controller_; }
    void setController(ComposerController* controller);

    // The formats of a run, for the painter.
    QColor foregroundOf(const MentionRun& run) const;
    QColor groundOf(const MentionRun& run) const;

signals:
    void documentChanged();
    void controllerChanged();
    void styleChanged();

private:
    class Painter;
    void repaint();

    QPointer<QQuickTextDocument> document_;
    QPointer<ComposerController> controller_;
    Painter* painter_ = nullptr;
    QMetaObject::Connection watching_;
    QColor foreground_;
    QColor ground_;
    QColor unknownForeground_;
};

}  // namespace kavru
