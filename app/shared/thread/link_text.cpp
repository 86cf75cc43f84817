#include "shared/thread/link_text.h"

#include "shared/thread/thread_services.h"

#include <QTextDocument>

namespace kavru::thread {

std::vector<LinkRun> LinkNumbering::withLinks(const QString& stretch, qsizetype offset) {
    std::vector<LinkRun> runs;
    for (const auto& link : findLinks(stretch, webHost_))
        runs.push_back(LinkRun{next_++, offset + link.start, offset + link.end, link.uri});
    return runs;
}

LinkKind linkKindOf(const QUrl& address, const QString& webHost) {
    if (!isAppLink(address, webHost)) return LinkKind::web;
    return opensAScreen(address, webHost) ? LinkKind::appScreen : LinkKind::appJoin;
}

class LinkTextModel::Painter final : public QSyntaxHighlighter {
public:
    Painter(LinkTextModel& owner, QTextDocument* document) : QSyntaxHighlighter(document), owner_(owner) {}

protected:
    void highlightBlock(const QString& text) override {
        const qsizetype blockStart = currentBlock().position();
        const qsizetype blockEnd = blockStart + text.size();
        for (const auto& run : owner_.runs()) {
            const qsizetype from = std::max(run.start, blockStart);
            const qsizetype to = std::min(run.end, blockEnd);
            if (to <= from) continue;
            QTextCharFormat format;
            if (owner_.linkColor().isValid()) format.setForeground(owner_.linkColor());
            format.setFontUnderline(run.number == owner_.hovered());
            setFormat(static_cast<int>(from - blockStart), static_cast<int>(to - from), format);
        }
    }

private:
    LinkTextModel& owner_;
};

LinkTextModel::LinkTextModel(QObject* parent) : QObject(parent) {}

LinkTextModel::~LinkTextModel() = default;

QString LinkTextModel::webHost() const {
    return services_ && services_->links() ? services_->links()->webHost() : QStringLiteral("kavru.app");
}

void LinkTextModel::setServices(ThreadServices* services) {
    if (services_ == services) return;
    services_ = services;
    relink();
}

void LinkTextModel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    relink();
}

void LinkTextModel::setDocument(QQuickTextDocument* document) {
    if (document == document_) return;
    delete painter_;
    painter_ = nullptr;
    document_ = document;
    if (document_ && document_->textDocument()) painter_ = new Painter(*this, document_->textDocument());
    emit changed();
}

void LinkTextModel::setLinkColor(const QColor& color) {
    if (color == linkColor_) return;
    linkColor_ = color;
    emit changed();
    if (painter_) painter_->rehighlight();
}

void LinkTextModel::setHovered(int number) {
    if (number == hovered_) return;
    hovered_ = number;
    emit hoveredChanged();
    if (painter_) painter_->rehighlight();
}

void LinkTextModel::relink() {
    const bool hadLinks = !runs_.empty();
    LinkNumbering numbering(webHost());
    runs_ = numbering.withLinks(text_);
    if (hovered_ >= count()) hovered_ = -1;
    emit changed();
    // Painting is only needed where links were or are: a text without any,
    // before or after, has no link format to set or to take away (most
    // messages, on every row a scrolled thread reuses).
    if (painter_ && (hadLinks || !runs_.empty())) painter_->rehighlight();
}

int LinkTextModel::linkAt(int position) const {
    for (const auto& run : runs_)
        if (position >= run.start && position < run.end) return run.number;
    return -1;
}

QString LinkTextModel::addressOf(int number) const {
    for (const auto& run : runs_)
        if (run.number == number) return run.address.toString();
    return {};
}

QString LinkTextModel::kindOf(int number) const {
    for (const auto& run : runs_) {
        if (run.number != number) continue;
        switch (linkKindOf(run.address, webHost())) {
        case LinkKind::web:
            return QStringLiteral("web");
        case LinkKind::appScreen:
            return QStringLiteral("appScreen");
        case LinkKind::appJoin:
            return QStringLiteral("appJoin");
        }
    }
    return {};
}

void LinkTextModel::openExternally(const QString& address) {
    if (!services_ || !services_->links() || address.isEmpty()) return;
    services_->links()->openExternally(QUrl(address));
}

void LinkTextModel::openAppLink(const QString& address, bool confirmed) {
    if (!services_ || !services_->links() || address.isEmpty()) return;
    LinkTargets* links = services_->links();
    const std::optional<QString> account = confirmed ? links->signedInAccount() : std::nullopt;
    QPointer<LinkTextModel> self(this);
    links->openAppLink(QUrl(address), account, [self](QString text) {
        if (self) emit self->joinFailed(text);
    });
}

}  // namespace kavru::thread
