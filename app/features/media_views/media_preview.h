#pragma once

// The files a user picked or pasted, before they go out as attachments:
// one item per file with its own caption, each marked once when it is over
// the size cap of its kind, and what may be sent of them.

#include "core/media/media_platform.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kavru::media_views {

// What the preview hands back per file that may be sent: the bytes as
// given, the file name and the trimmed caption; a picked file stays on
// disk (its path, length and time of last change as picked, no bytes).
struct OutgoingAttachment {
    Bytes bytes;
    QString name;
    QString caption;
    QString path;
    int64_t size = 0;
    int64_t modifiedNs = 0;

    bool operator==(const OutgoingAttachment&) const = default;
};

enum class PreviewKind { image, video, file };

// The kind a file name gives (by its media type) and the cap of that kind:
// 26,214,400 bytes for an image, 104,857,600 for anything else.
PreviewKind previewKindOf(const QString& name);
int64_t capOf(PreviewKind kind);
// Whether `size` bytes exceed the cap of the kind `name` gives; a file of
// exactly the cap is not over it.
bool isOverCap(const QString& name, int64_t size);

struct PreviewItem {
    media::PickedFile file;
    QString caption;
    PreviewKind kind = PreviewKind::file;
    bool overCap = false;
};

class PreviewItems {
public:
    // The first item's caption starts as `initialCaption`, every other empty.
    PreviewItems(std::vector<media::PickedFile> files, const QString& initialCaption);

    int count() const { return static_cast<int>(items_.size()); }
    int current() const { return current_; }
    const PreviewItem& item(int index) const { return items_.at(static_cast<size_t>(index)); }
    const PreviewItem& currentItem() const { return item(current_); }

    // Makes `index` current; false (and no change) when it is out of range.
    bool select(int index);
    // Sets the current item's caption; an item over its cap takes none.
    void setCaption(const QString& caption);

    // At least one item is not over its cap.
    bool hasSendable() const;
    // One entry per item not over its cap, in order, with trimmed captions;
    // none when nothing may be sent.
    std::optional<std::vector<OutgoingAttachment>> outgoing() const;

private:
    std::vector<PreviewItem> items_;
    int current_ = 0;
};

// Whether a key press sends the page: Enter or the keypad's Enter, without
// Shift, while no input-method composition is in progress.
bool enterSends(int key, Qt::KeyboardModifiers modifiers, bool composing);

}  // namespace kavru::media_views
