/*
 * Colours the mention runs of a text document by attaching a syntax highlighter to it. The inner
 * Painter asks its owner for the controller and theme on each pass, so it holds no copy that could
 * go stale. Controller and palette changes both lead to repaint, which starts a full pass only
 * when document and controller hold the same text.
 */
#include "shared/composer/mention_highlighter.h"

#include "shared/design/engine_services.h"
#include <QTextDocument>

namespace kavru {

class MentionHighlighter::Painter final : public QSyntaxHighlighter {
public:
    Painter(MentionHighlighter& owner, QTextDocument* document) : QSyntaxHighlighter(document), owner_(owner) {}

protected:
    // Run positions come from adding up text lengths, so the joined runs must equal the document
    // text. Each run is clipped to this block and made relative to its start: in "hi\n@Ada x" the
    // second block starts at 3 and the run covers 3 to 7, so the format goes to offset 0 with
    // length 4.
    void highlightBlock(const QString& text) override {
        const auto* controller = owner_.controller();
        const auto* theme = owner_.theme();
        if (!controller || !theme) return;
        const qsizetype blockStart = currentBlock().position();
        const qsizetype blockEnd = blockStart + text.size();
        qsizetype at = 0;
        for (const auto& run : controller->runs()) {
            const qsizetype runStart = at;
            at += run.text.size();
            if (run.kind == MentionRunKind::text) continue;
            const qsizetype from = std::max(runStart, blockStart);
            const qsizetype to = std::min(at, blockEnd);
            if (to <= from) continue;
            const MentionRunStyle style = mentionRunStyle(run.kind, theme->palette(), run.colour);
            if (!style.styled) continue;
            setFormat(static_cast<int>(from - blockStart), static_cast<int>(to - from), mentionCharFormat(style));
        }
    }

private:
    MentionHighlighter& owner_;
};

MentionHighlighter::MentionHighlighter(QObject* parent) : QObject(parent) {}

MentionHighlighter::~MentionHighlighter() {
    disconnect(watching_);
    disconnect(restyling_);
}

// QML calls this before it sets any property, so the theme precedes the document and controller.
void MentionHighlighter::classBegin() {
    setTheme(&EngineServices::of<ThemeController>(this));
}

void MentionHighlighter::setTheme(ThemeController* theme) {
    if (theme == theme_) return;
    disconnect(restyling_);
    theme_ = theme;
    // The palette, not the light/dark switch: a switch blends the colours
    // over a few frames, and the chips follow to the end of it.
    if (theme_) restyling_ = connect(theme_->colors(), &DesignPalette::changed, this, &MentionHighlighter::repaint);
    emit themeChanged();
    repaint();
}

void MentionHighlighter::setDocument(QQuickTextDocument* document) {
    if (document == document_) return;
    // A painter is tied to one document, so a new document needs a new painter.
    delete painter_;
    painter_ = nullptr;
    document_ = document;
    if (document_ && document_->textDocument()) painter_ = new Painter(*this, document_->textDocument());
    emit documentChanged();
}

void MentionHighlighter::setController(ComposerController* controller) {
    if (controller == controller_) return;
    disconnect(watching_);
    controller_ = controller;
    if (controller_) watching_ = connect(controller_, &ComposerController::changed, this, &MentionHighlighter::repaint);
    emit controllerChanged();
    repaint();
}

// A skipped pass is not queued; the controller's next change signal tries again.
void MentionHighlighter::repaint() {
    if (!painter_ || !controller_) return;
    // The field's own edit reaches the controller after the document; paint
    // once both agree.
    if (document_ && document_->textDocument() && document_->textDocument()->toPlainText() != controller_->text())
        return;
    painter_->rehighlight();
}

}  // namespace kavru
