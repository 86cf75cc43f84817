#include "shared/thread/link_text.h"

#include "shared/design/engine_services.h"
#include "shared/thread/thread_services.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace kavru::thread {

std::vector<LinkRun> LinkNumbering::withLinks(const QString& stretch, qsizetype offset) {
    std::vector<LinkRun> runs;
    for (const auto& link : findLinks(stretch, webHost_))
        runs.push_back(LinkRun{next_++, offset + link.start, offset + link.end, link.uri});
    return runs;
}

namespace {

QString kindName(MentionRunKind kind) {
    switch (kind) {
    case MentionRunKind::text:
        return QStringLiteral("text");
    case MentionRunKind::everyone:
        return QStringLiteral("everyone");
    case MentionRunKind::role:
        return QStringLiteral("role");
    case MentionRunKind::user:
        return QStringLiteral("user");
    case MentionRunKind::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("text");
}

MentionRunKind kindNamed(const QString& name) {
    if (name == QLatin1String("everyone")) return MentionRunKind::everyone;
    if (name == QLatin1String("role")) return MentionRunKind::role;
    if (name == QLatin1String("user")) return MentionRunKind::user;
    if (name == QLatin1String("unknown")) return MentionRunKind::unknown;
    return MentionRunKind::text;
}

}  // namespace

QVariantList mentionRunList(const std::vector<MentionRun>& runs) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(runs.size()));
    for (const auto& run : runs) {
        QVariantMap m{{QStringLiteral("text"), run.text},
                      {QStringLiteral("kind"), kindName(run.kind)},
                      {QStringLiteral("handle"), run.handle.value_or(QString())},
                      {QStringLiteral("userId"), run.userId.value_or(QString())}};
        if (run.colour) m.insert(QStringLiteral("colour"), *run.colour);
        list.append(m);
    }
    return list;
}

std::vector<MentionRun> mentionRunsOf(const QVariantList& list) {
    std::vector<MentionRun> runs;
    runs.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& item : list) {
        const QVariantMap m = item.toMap();
        MentionRun run;
        run.text = m.value(QStringLiteral("text")).toString();
        run.kind = kindNamed(m.value(QStringLiteral("kind")).toString());
        const QVariant colour = m.value(QStringLiteral("colour"));
        if (colour.isValid() && !colour.isNull()) run.colour = colour.toInt();
        const QString handle = m.value(QStringLiteral("handle")).toString();
        if (!handle.isEmpty()) run.handle = handle;
        const QString userId = m.value(QStringLiteral("userId")).toString();
        if (!userId.isEmpty()) run.userId = userId;
        runs.push_back(std::move(run));
    }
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
        if (const auto* theme = owner_.theme()) {
            for (const auto& span : owner_.mentionSpans()) {
                const qsizetype from = std::max(span.start, blockStart);
                const qsizetype to = std::min(span.end, blockEnd);
                if (to <= from) continue;
                const MentionRunStyle style = mentionRunStyle(span.kind, theme->palette(), span.colour);
                if (!style.styled) continue;
                setFormat(static_cast<int>(from - blockStart), static_cast<int>(to - from), mentionCharFormat(style));
            }
        }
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

LinkTextModel::~LinkTextModel() {
    disconnect(restyling_);
    disconnect(contents_);
}

QString LinkTextModel::webHost() const {
    return services_ ? services_->links().webHost() : QStringLiteral("kavru.app");
}

void LinkTextModel::classBegin() {
    setServices(&EngineServices::of<ThreadServices>(this));
    setTheme(&EngineServices::of<ThemeController>(this));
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

void LinkTextModel::setMentions(const QVariantList& runs) {
    auto parsed = mentionRunsOf(runs);
    if (parsed == mentionRuns_) return;
    mentionRuns_ = std::move(parsed);
    relink();
}

void LinkTextModel::setTheme(ThemeController* theme) {
    if (theme == theme_) return;
    disconnect(restyling_);
    theme_ = theme;
    // The palette, not the light/dark switch: the chips follow the blend
    // between the two to its end.
    if (theme_)
        restyling_ = connect(theme_->colors(), &DesignPalette::changed, this, [this] {
            if (painter_) painter_->rehighlight();
        });
    emit changed();
    if (painter_) painter_->rehighlight();
}

void LinkTextModel::setDocument(QQuickTextDocument* document) {
    if (document == document_) return;
    delete painter_;
    painter_ = nullptr;
    disconnect(contents_);
    document_ = document;
    if (document_ && document_->textDocument()) {
        painter_ = new Painter(*this, document_->textDocument());
        contents_ =
            connect(document_->textDocument(), &QTextDocument::contentsChanged, this, [this] { applyLineHeight(); });
    }
    applyLineHeight();
    emit changed();
}

void LinkTextModel::setLineHeight(qreal height) {
    if (qFuzzyCompare(height + 1, lineHeight_ + 1)) return;
    lineHeight_ = height;
    applyLineHeight();
    emit changed();
}

void LinkTextModel::applyLineHeight() {
    QTextDocument* document = document_ ? document_->textDocument() : nullptr;
    if (!document || lineHeight_ <= 0) return;
    // Only blocks that differ are touched, so the change this makes (which
    // announces itself again) finds nothing left to do.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat held = block.blockFormat();
        if (held.lineHeightType() == QTextBlockFormat::FixedHeight && qFuzzyCompare(held.lineHeight(), lineHeight_))
            continue;
        QTextBlockFormat format = held;
        format.setLineHeight(lineHeight_, QTextBlockFormat::FixedHeight);
        QTextCursor(block).setBlockFormat(format);
    }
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
    mentionSpans_.clear();
    if (mentionRuns_.empty()) {
        shown_ = text_;
        runs_ = numbering.withLinks(text_);
    } else {
        // Links only in the plain runs, numbered on across them; every other
        // run is a mention chip.
        shown_.clear();
        runs_.clear();
        for (const auto& run : mentionRuns_) {
            const qsizetype start = shown_.size();
            shown_ += run.text;
            if (run.kind == MentionRunKind::text) {
                auto links = numbering.withLinks(run.text, start);
                runs_.insert(runs_.end(), links.begin(), links.end());
            } else {
                mentionSpans_.push_back(MentionSpan{start, shown_.size(), run.kind, run.colour,
                                                    run.handle.value_or(QString()), run.userId.value_or(QString())});
            }
        }
    }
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

QVariantMap LinkTextModel::mentionAt(int position) const {
    for (const auto& span : mentionSpans_) {
        if (position < span.start || position >= span.end) continue;
        return {{QStringLiteral("start"), static_cast<int>(span.start)},
                {QStringLiteral("end"), static_cast<int>(span.end)},
                {QStringLiteral("handle"), span.handle},
                {QStringLiteral("userId"), span.userId}};
    }
    return {};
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
    if (!services_ || address.isEmpty()) return;
    services_->links().openExternally(QUrl(address));
}

void LinkTextModel::openAppLink(const QString& address, bool confirmed) {
    if (!services_ || address.isEmpty()) return;
    LinkTargets* links = &services_->links();
    const std::optional<QString> account = confirmed ? links->signedInAccount() : std::nullopt;
    QPointer<LinkTextModel> self(this);
    links->openAppLink(QUrl(address), account, [self](QString text) {
        if (self) emit self->joinFailed(text);
    });
}

}  // namespace kavru::thread
