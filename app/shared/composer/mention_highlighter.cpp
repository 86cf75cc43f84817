#include "shared/composer/mention_highlighter.h"

#include <QTextDocument>

namespace kavru {

class MentionHighlighter::Painter final : public QSyntaxHighlighter {
public:
    Painter(MentionHighlighter& owner, QTextDocument* document) : QSyntaxHighlighter(document), owner_(owner) {}

protected:
    void highlightBlock(const QString& text) override {
        const auto* controller = owner_.controller();
        if (!controller) return;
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
            QTextCharFormat format;
            format.setForeground(owner_.foregroundOf(run));
            format.setBackground(owner_.groundOf(run));
            setFormat(static_cast<int>(from - blockStart), static_cast<int>(to - from), format);
        }
    }

private:
    MentionHighlighter& owner_;
};

MentionHighlighter::MentionHighlighter(QObject* parent) : QObject(parent) {
    connect(this, &MentionHighlighter::styleChanged, this, &MentionHighlighter::repaint);
}

MentionHighlighter::~MentionHighlighter() {
    disconnect(watching_);
}

void MentionHighlighter::setDocument(QQuickTextDocument* document) {
    if (document == document_) return;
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

QColor MentionHighlighter::foregroundOf(const MentionRun& run) const {
    if (run.kind == MentionRunKind::role && run.colour) return QColor::fromRgb(static_cast<QRgb>(*run.colour));
    if (run.kind == MentionRunKind::unknown) return unknownForeground_;
    return foreground_;
}

QColor MentionHighlighter::groundOf(const MentionRun& run) const {
    if (run.kind == MentionRunKind::role && run.colour) {
        QColor tint = QColor::fromRgb(static_cast<QRgb>(*run.colour));
        tint.setAlphaF(0.15f);
        return tint;
    }
    return ground_;
}

void MentionHighlighter::repaint() {
    if (!painter_ || !controller_) return;
    // The field's own edit reaches the controller after the document; paint
    // once both agree.
    if (document_ && document_->textDocument() && document_->textDocument()->toPlainText() != controller_->text())
        return;
    painter_->rehighlight();
}

}  // namespace kavru
