#pragma once

// What a photo, video or file tile shows and does in each of its states:
// its size, the control over the picture, the file tile's control and
// detail line, the spoken label, and what a click does.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace kavru::thread {

enum class TileFailure { failed, unavailable, unreadable };

struct TileFacts {
    bool video = false;
    bool file = false;
    bool hasFile = false;     // a local copy is stored
    bool pastWindow = false;  // no local copy and the service's window has closed
    std::optional<TileFailure> failure;
    bool retryable = false;  // a failed own send
    bool uploading = false;
    int uploadsAhead = 0;
    bool cancellable = false;
    bool downloading = false;

    bool unavailable() const { return failure == TileFailure::unavailable || pastWindow; }
    bool canDownloadNow() const {
        return !hasFile && !pastWindow && !uploading && !retryable && !downloading && !failure;
    }
};

inline constexpr double kMinAspect = 0.6;
inline constexpr double kMaxAspect = 1.9;
inline constexpr double kTileHeightBase = 360;
inline constexpr double kTileMaxWidth = 320;

// width / height clamped to 0.6…1.9 when both are at least 1, else 4/3.
double tileAspect(uint32_t width, uint32_t height);
// The ratio the photo viewer lays the picture out at: width / height as it
// is (never clamped), none when either side is below 1.
std::optional<double> viewerAspect(uint32_t width, uint32_t height);
// min(aspect × 360, 320).
double tileWidth(double aspect);

enum class Overlay { none, unavailable, retry, uploadRing, queueChip, progressRing, downloadAgain, download, play };
Overlay overlayOf(const TileFacts& facts);

enum class FileControl { why, retry, uploadRing, progressRing, downloadAgain, download, more };
FileControl fileControlOf(const TileFacts& facts);

enum class TileClick { retry, open, download, nothing };
// What a click on the tile does; the file tile takes none while unavailable.
TileClick clickOf(const TileFacts& facts);

// "Photo" or "Video", the file name and the state word, joined with ", ".
QString spokenLabel(const TileFacts& facts, const QString& fileName, QStringView language);
// "No longer available", or the size and " · " with the upper-case extension.
QString fileDetailLine(const TileFacts& facts, uint64_t size, const QString& fileName, QStringView language);
// count + " ahead" / "Önünde " + count.
QString queueChipText(int ahead, QStringView language);

QString overlayName(Overlay overlay);
QString fileControlName(FileControl control);

}  // namespace kavru::thread
