/*
 * Maps the facts about an attachment tile to its size, overlay, file control, click result and
 * texts, with no state of its own. The state rules are ordered chains in which the first match
 * wins, so the order of the tests decides what shows when several facts hold. The overlay, file
 * control, click and spoken label each have their own chain; a new state has to be placed in all
 * four for them to agree.
 */
#include "shared/thread/attachment_rules.h"

#include "core/media/file_kinds.h"
#include "shared/thread/thread_texts.h"

#include <QStringList>

#include <algorithm>

namespace kavru::thread {

double tileAspect(uint32_t width, uint32_t height) {
    if (width < 1 || height < 1) return 4.0 / 3.0;
    // The casts avoid integer division. A 1000 x 3000 picture has the ratio 0.33 and is laid out
    // at 0.6.
    return std::clamp(static_cast<double>(width) / static_cast<double>(height), kMinAspect, kMaxAspect);
}

std::optional<double> viewerAspect(uint32_t width, uint32_t height) {
    if (width < 1 || height < 1) return std::nullopt;
    return static_cast<double>(width) / static_cast<double>(height);
}

double tileWidth(double aspect) {
    // The cap takes over above a ratio of 320/360, about 0.89: 0.6 gives 216, while 4/3 would give
    // 480 and is held at 320.
    return std::min(aspect * kTileHeightBase, kTileMaxWidth);
}

Overlay overlayOf(const TileFacts& f) {
    // Tested first, so a picture that cannot be shown gets no control even when its window has
    // closed too.
    if (f.failure == TileFailure::unreadable) return Overlay::none;
    if (f.unavailable()) return Overlay::unavailable;
    if (f.retryable) return Overlay::retry;
    // With 0 uploads ahead the ring shows; with 2 ahead the queue chip does.
    if (f.uploading) return f.uploadsAhead < 1 ? Overlay::uploadRing : Overlay::queueChip;
    if (f.downloading) return Overlay::progressRing;
    // A plain failure counts only while no file is stored and nothing is running, so a stored file
    // hides an old one.
    if (!f.hasFile) return f.failure == TileFailure::failed ? Overlay::downloadAgain : Overlay::download;
    return f.video ? Overlay::play : Overlay::none;
}

// Differs from `overlayOf()` in three ways: unreadable is not tested, a waiting upload shows the
// ring as well, and a stored file offers `more`.
FileControl fileControlOf(const TileFacts& f) {
    if (f.unavailable()) return FileControl::why;
    if (f.retryable) return FileControl::retry;
    if (f.uploading) return FileControl::uploadRing;
    if (f.downloading) return FileControl::progressRing;
    if (!f.hasFile) return f.failure == TileFailure::failed ? FileControl::downloadAgain : FileControl::download;
    return FileControl::more;
}

TileClick clickOf(const TileFacts& f) {
    // Only a file tile loses its click here. An unavailable photo or video can still be retried,
    // or opened if a copy is stored.
    if (f.file && f.unavailable()) return TileClick::nothing;
    if (f.retryable) return TileClick::retry;
    if (f.hasFile) return TileClick::open;
    // A plain `failed` is let through, so a click downloads again, whereas `canDownloadNow()`
    // refuses after any failure.
    if (!f.downloading && !f.uploading && !f.unavailable() && f.failure != TileFailure::unreadable)
        return TileClick::download;
    return TileClick::nothing;
}

// A stored photo has no state to speak, so its label is just "Photo" and the name; an empty name
// is left out with its comma.
QString spokenLabel(const TileFacts& f, const QString& fileName, QStringView language) {
    QStringList parts{(f.video ? texts::kVideo : texts::kPhoto).pick(language)};
    if (!fileName.isEmpty()) parts << fileName;
    QString state;
    if (f.failure == TileFailure::unreadable) {
        state = texts::kSaidCouldNotDisplay.pick(language);
    } else if (f.unavailable()) {
        state = texts::kSaidNoLonger.pick(language);
    } else if (f.retryable) {
        state = texts::kSaidNotSent.pick(language);
    } else if (f.uploading) {
        state = f.uploadsAhead < 1 ? texts::kSaidUploading.pick(language)
                                   : texts::kSaidWaiting.pick(language).arg(f.uploadsAhead);
        // Added to the state rather than as a part of its own, so `join()` puts no comma before
        // it.
        if (f.cancellable) state += texts::kSaidCancels.pick(language);
    } else if (f.downloading) {
        state = texts::kSaidDownloading.pick(language);
    } else if (!f.hasFile) {
        state =
            (f.failure == TileFailure::failed ? texts::kSaidDownloadFailed : texts::kSaidClickDownload).pick(language);
    } else if (f.video) {
        state = texts::kSaidClickPlay.pick(language);
    }
    if (!state.isEmpty()) parts << state;
    return parts.join(QStringLiteral(", "));
}

QString fileDetailLine(const TileFacts& f, uint64_t size, const QString& fileName, QStringView language) {
    if (f.unavailable()) return TextPair{"No longer available", "Artık mevcut değil"}.pick(language);
    QString line = media::formatByteSize(static_cast<int64_t>(size));
    // A name without an extension leaves the size alone on the line. `toUpper()` does not depend
    // on the locale, so "gif" becomes "GIF" in Turkish too.
    const QString ext = media::lastExtension(media::sanitizeFilename(fileName));
    if (!ext.isEmpty()) line += QStringLiteral(" · ") + ext.toUpper();
    return line;
}

QString queueChipText(int ahead, QStringView language) {
    return texts::kAhead.pick(language).arg(ahead);
}

QString overlayName(Overlay overlay) {
    // With no default case, the compiler can warn when an enumerator lacks a name; the last return
    // covers values outside the enum.
    switch (overlay) {
    case Overlay::none:
        return QStringLiteral("none");
    case Overlay::unavailable:
        return QStringLiteral("unavailable");
    case Overlay::retry:
        return QStringLiteral("retry");
    case Overlay::uploadRing:
        return QStringLiteral("uploadRing");
    case Overlay::queueChip:
        return QStringLiteral("queueChip");
    case Overlay::progressRing:
        return QStringLiteral("progressRing");
    case Overlay::downloadAgain:
        return QStringLiteral("downloadAgain");
    case Overlay::download:
        return QStringLiteral("download");
    case Overlay::play:
        return QStringLiteral("play");
    }
    return QStringLiteral("none");
}

QString fileControlName(FileControl control) {
    switch (control) {
    case FileControl::why:
        return QStringLiteral("why");
    case FileControl::retry:
        return QStringLiteral("retry");
    case FileControl::uploadRing:
        return QStringLiteral("uploadRing");
    case FileControl::progressRing:
        return QStringLiteral("progressRing");
    case FileControl::downloadAgain:
        return QStringLiteral("downloadAgain");
    case FileControl::download:
        return QStringLiteral("download");
    case FileControl::more:
        return QStringLiteral("more");
    }
    return QStringLiteral("more");
}

}  // namespace kavru::thread
