#include "features/media_views/media_preview.h"

#include "core/media/file_kinds.h"

namespace kavru::media_views {

PreviewKind previewKindOf(const QString& name) {
    switch (media::kindForFilename(name)) {
    case chat::v1::ATTACHMENT_KIND_IMAGE:
        return PreviewKind::image;
    case chat::v1::ATTACHMENT_KIND_VIDEO:
        return PreviewKind::video;
    default:
        return PreviewKind::file;
    }
}

int64_t capOf(PreviewKind kind) {
    return kind == PreviewKind::image ? media::kImageLimitBytes : media::kOtherLimitBytes;
}

bool isOverCap(const QString& name, int64_t size) {
    return size > capOf(previewKindOf(name));
}

PreviewItems::PreviewItems(std::vector<media::PickedFile> files, const QString& initialCaption) {
    items_.reserve(files.size());
    for (auto& file : files) {
        PreviewItem item;
        item.kind = previewKindOf(file.name);
        item.overCap = isOverCap(file.name, file.length());
        item.caption = items_.empty() ? initialCaption : QString();
        item.file = std::move(file);
        items_.push_back(std::move(item));
    }
}

bool PreviewItems::select(int index) {
    if (index < 0 || index >= count()) return false;
    current_ = index;
    return true;
}

void PreviewItems::setCaption(const QString& caption) {
    if (items_.empty()) return;
    PreviewItem& item = items_[static_cast<size_t>(current_)];
    if (!item.overCap) item.caption = caption;
}

bool PreviewItems::hasSendable() const {
    for (const auto& item : items_)
        if (!item.overCap) return true;
    return false;
}

std::optional<std::vector<OutgoingAttachment>> PreviewItems::outgoing() const {
    std::vector<OutgoingAttachment> out;
    for (const auto& item : items_)
        if (!item.overCap)
            out.push_back({item.file.bytes, item.file.name, item.caption.trimmed(), item.file.path, item.file.size,
                           item.file.modifiedNs});
    if (out.empty()) return std::nullopt;
    return out;
}

bool enterSends(int key, Qt::KeyboardModifiers modifiers, bool composing) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    if (modifiers & Qt::ShiftModifier) return false;
    return !composing;
}

}  // namespace kavru::media_views
