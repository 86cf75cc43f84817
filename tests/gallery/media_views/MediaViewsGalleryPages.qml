import QtQuick
import Kavru.Design
import Kavru.MediaViews

// The media views' gallery pages, over fakes (MediaViewsFixture): the
// preview with one photo, with several files and captions, with a file
// over its cap (and the community notice); the photo viewer; the video
// viewer on its first frame.
Item {
    readonly property var list: [onePhoto, severalWithCaptions, overCap, photoViewer, videoViewer]

    Component {
        id: onePhoto
        MediaPreviewPage {
            facade: MediaViewsFixture.preview(["sunset <b>pier</b>.png"], [0],
                                              Theme.language === "tr" ? "İskelede gün batımı" : "Sunset at the pier", false)
        }
    }
    Component {
        id: severalWithCaptions
        MediaPreviewPage {
            facade: MediaViewsFixture.preview(["harbour.png", "market.png", "tickets.pdf", "walk.mp4"], [0, 0, 0, 0],
                                              Theme.language === "tr" ? "Hafta sonundan" : "From the weekend", false)
        }
    }
    Component {
        id: overCap
        MediaPreviewPage {
            facade: MediaViewsFixture.preview(["camera-raw.png", "notes.png"], [26214401, 0], "", true)
        }
    }
    Component {
        id: photoViewer
        PhotoViewerPage {
            decodesInBackground: false
            facade: MediaViewsFixture.photoViewer(MediaViewsFixture.writePicture("lake.png", 1200, 800, false),
                                                  "lake <i>view</i>.png", 1.5)
        }
    }
    Component {
        id: videoViewer
        VideoViewerPage {
            facade: MediaViewsFixture.videoViewerOnFirstFrame(MediaViewsFixture.writeVideo("clip.mkv"), "birthday clip.mkv")
        }
    }
}
