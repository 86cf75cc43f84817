#pragma once

// Paints a composer field's mention chips: the field stays a plain-text
// TextEdit, and the runs of its controller (picks, and "@everyone" where the
// field may mention everyone) get their colour and ground. The field's text
// and offsets are the controller's, so picks never drift. Chips take the
// theme's mention styles and follow its palette, through the blend between
// light and dark.

#include "shared/composer/composer_controller.h"
#include "shared/theme/theme_controller.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>

namespace kavru {

class MentionHighlighter : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(kavru::ComposerController* controller READ controller WRITE setController NOTIFY controllerChanged)
public:
    explicit MentionHighlighter(QObject* parent = nullptr);
    ~MentionHighlighter() override;
    // Made in QML: takes the theme whose mention styles paint the chips from
    // its engine (engine_services.h).
    void classBegin() override;
    void componentComplete() override {}

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    ComposerController* controller() const { return controller_; }
    void setController(ComposerController* controller);

    ThemeController* theme() const { return theme_; }
    void setTheme(ThemeController* theme);

signals:
    void documentChanged();
    void controllerChanged();
    void themeChanged();

private:
    class Painter;
    void repaint();

    QPointer<QQuickTextDocument> document_;
    QPointer<ComposerController> controller_;
    Painter* painter_ = nullptr;
    QMetaObject::Connection watching_;
    QPointer<ThemeController> theme_;
    QMetaObject::Connection restyling_;
};

}  // namespace kavru
