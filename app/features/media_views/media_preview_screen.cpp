#include "features/media_views/media_preview_screen.h"

#include "features/media_views/media_views_texts.h"

#include "core/media/file_kinds.h"
#include "features/shell/router.h"

namespace kavru::media_views {

PreviewThumbs::PreviewThumbs(MediaPreviewFacade& facade) : facade_(facade) {}

int PreviewThumbs::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : facade_.count();
}

QVariant PreviewThumbs::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= facade_.count()) return {};
    const PreviewItem& item = facade_.items().item(index.row());
    switch (role) {
    case IndexRole:
        return index.row();
    case NameRole:
        return item.file.name;
    case KindRole:
        return item.kind == PreviewKind::image   ? QStringLiteral("image")
               : item.kind == PreviewKind::video ? QStringLiteral("video")
                                                 : QStringLiteral("file");
    case OverCapRole:
        return item.overCap;
    case LabelRole:
        return facade_.thumbLabelOf(index.row());
    case CurrentRole:
        return index.row() == facade_.currentIndex();
    default:
        return {};
    }
}

QHash<int, QByteArray> PreviewThumbs::roleNames() const {
    return {{IndexRole, "itemIndex"}, {NameRole, "name"},   {KindRole, "kind"},
            {OverCapRole, "overCap"}, {LabelRole, "label"}, {CurrentRole, "current"}};
}

void PreviewThumbs::refresh() {
    if (facade_.count() > 0) emit dataChanged(index(0), index(facade_.count() - 1), {LabelRole, CurrentRole});
}

MediaPreviewFacade::MediaPreviewFacade(PreviewItems items, bool community, std::function<void()> close, QObject* parent)
    : QObject(parent), items_(std::move(items)), community_(community), close_(std::move(close)), thumbs_(*this) {}

MediaPreviewFacade::~MediaPreviewFacade() {
    completer_.complete(std::nullopt);
}

void MediaPreviewFacade::setLanguage(const QString& language) {
    if (language == language_) return;
    language_ = language;
    emit languageChanged();
    emit textsChanged();
    thumbs_.refresh();
}

QString MediaPreviewFacade::title() const {
    return count() ? items_.currentItem().file.name : QString();
}

QString MediaPreviewFacade::currentKind() const {
    if (!count()) return QStringLiteral("file");
    switch (items_.currentItem().kind) {
    case PreviewKind::image:
        return QStringLiteral("image");
    case PreviewKind::video:
        return QStringLiteral("video");
    case PreviewKind::file:
        break;
    }
    return QStringLiteral("file");
}

bool MediaPreviewFacade::currentOverCap() const {
    return count() && items_.currentItem().overCap;
}

QString MediaPreviewFacade::overCapLine() const {
    if (!currentOverCap()) return {};
    const PreviewItem& item = items_.currentItem();
    const auto line = media::overCapMessage(lookupAppLocalizations(language_), media::kindForFilename(item.file.name),
                                            item.file.length(), item.file.name);
    return line.value_or(QString());
}

QString MediaPreviewFacade::sizeText() const {
    return count() ? media::formatByteSize(items_.currentItem().file.length()) : QString();
}

QString MediaPreviewFacade::caption() const {
    return count() ? items_.currentItem().caption : QString();
}

QString MediaPreviewFacade::thumbLabelOf(int index) const {
    if (index < 0 || index >= count()) return {};
    return thumbLabel(lookupAppLocalizations(language_), index + 1, count(), items_.item(index).file.name);
}

void MediaPreviewFacade::select(int index) {
    if (index == items_.current() || !items_.select(index)) return;
    emit currentChanged();
    emit textsChanged();
    thumbs_.refresh();
}

void MediaPreviewFacade::setCaption(const QString& caption) {
    items_.setCaption(caption);
}

bool MediaPreviewFacade::keySends(int key, int modifiers, bool composing) const {
    return enterSends(key, Qt::KeyboardModifiers(modifiers), composing);
}

void MediaPreviewFacade::send() {
    if (finished()) return;
    auto outgoing = items_.outgoing();
    if (!outgoing) return;
    finish(std::move(outgoing));
}

void MediaPreviewFacade::discard() {
    finish(std::nullopt);
}

void MediaPreviewFacade::dismissed() {
    if (finished()) return;
    completer_.complete(std::nullopt);
    emit finishedChanged();
}

void MediaPreviewFacade::finish(PreviewOutcome outcome) {
    if (finished()) return;
    completer_.complete(std::move(outcome));
    emit finishedChanged();
    if (close_) close_();
}

QCoro::Task<PreviewOutcome> MediaPreviewFacade::outcome() {
    auto waiting = completer_.future();
    PreviewOutcome result = co_await std::move(waiting);
    co_return result;
}

QCoro::Task<PreviewOutcome> MediaPreviews::present(QString caption, std::vector<media::PickedFile> files,
                                                   bool community) {
    if (files.empty()) co_return std::nullopt;
    shell::Router& router = router_;
    auto facade = std::make_shared<MediaPreviewFacade>(PreviewItems(std::move(files), caption), community,
                                                       [&router] { router.pop(); });
    std::weak_ptr<MediaPreviewFacade> weak = facade;
    router.push(QString::fromLatin1(kMediaPreviewLocation), PreviewRequest{facade}, [weak] {
        if (auto alive = weak.lock()) alive->dismissed();
    });
    auto waiting = facade->outcome();
    facade.reset();
    PreviewOutcome result = co_await std::move(waiting);
    co_return result;
}

}  // namespace kavru::media_views
