import QtQuick
import Kavru.Design
import Kavru.Thread

// Attachment tiles in every state: remote, downloading, failed download,
// no longer available, failed send, uploading, queued, unreadable, a local
// photo, a local video and files.
Flickable {
    id: page
    property bool compact: false
    contentHeight: grid.height + 32
    clip: true

    function sample(en, tr) { return Theme.language === "tr" ? tr : en }
    readonly property string hash: ThreadTestbed.sampleBlurHash()
    readonly property real tileWidth: compact ? (width - 48 - 16) / 2 : 260

    function key(n) { return "dm/00000000-0000-4000-8000-0000000002" + (n < 10 ? "0" : "") + n }
    function rowOf(n, extra) {
        const s = { id: "a" + n, content: "", at: ThreadTestbed.now() - 5 * 60000,
                    attachment: { kind: "image", filename: "IMG_20" + n + ".jpg", storageKey: key(n), blurhash: page.hash,
                                  width: 1200, height: 900 } }
        for (const k in extra) {
            if (k === "attachment") {
                for (const a in extra.attachment) s.attachment[a] = extra.attachment[a]
            } else {
                s[k] = extra[k]
            }
        }
        return s
    }
    readonly property var states: [
        { title: "remote", row: rowOf(1, {}) },
        { title: "downloading", row: rowOf(2, {}), download: "progress" },
        { title: "download failed", row: rowOf(3, {}), download: "fail" },
        { title: "no longer available", row: rowOf(4, { attachment: { expiresAt: 1 } }) },
        { title: "failed send", row: rowOf(5, { mine: true, status: 4, retryable: true, attachment: { storageKey: "" } }) },
        { title: "uploading", row: rowOf(6, { mine: true, status: 0, cancellable: true, attachment: { storageKey: "" } }) },
        { title: "queued", row: rowOf(7, { mine: true, status: 0, cancellable: true, uploadsAhead: 2, attachment: { storageKey: "" } }) },
        { title: "unreadable", row: rowOf(8, {}), file: "broken" },
        { title: "photo", row: rowOf(9, { mine: true, status: 3 }), file: "picture" },
        { title: "video", row: rowOf(10, { attachment: { kind: "video", durationMs: 83000, filename: "clip.mp4" } }), file: "picture" },
        { title: "caption", row: rowOf(11, { content: page.sample("From the trip, see www.example.com", "Geziden, bkz. www.example.com"), edited: true }) },
        { title: "file", row: rowOf(12, { attachment: { kind: "file", filename: "Q3 report.PDF", size: 482133 } }), file: "picture" },
        { title: "file remote", row: rowOf(13, { attachment: { kind: "file", filename: "notes", size: 1023 } }) },
        { title: "file unavailable", row: rowOf(14, { attachment: { kind: "file", filename: "slides.key", size: 5000000, expiresAt: 1 } }) },
    ]

    Flow {
        id: grid
        x: 24
        y: 16
        width: page.width - 48
        spacing: 16
        Repeater {
            model: page.states
            Column {
                spacing: 6
                width: page.tileWidth
                StyledText { text: modelData.title; textStyle: "caption"; color: Theme.colors.textMuted }
                MessageBubble {
                    id: bubbleView
                    maxWidth: page.tileWidth
                    wide: !page.compact
                    readReceipts: true
                    row: {
                        if (modelData.file === "picture")
                            ThreadTestbed.storeFile(modelData.row.attachment.storageKey, "c1", modelData.row.id, ThreadTestbed.samplePicture())
                        else if (modelData.file === "broken")
                            ThreadTestbed.storeFile(modelData.row.attachment.storageKey, "c1", modelData.row.id, ThreadTestbed.brokenPicture())
                        return ThreadTestbed.row(modelData.row)
                    }
                    Component.onCompleted: {
                        if (!modelData.download)
                            return
                        const tile = findTile(bubbleView)
                        if (!tile)
                            return
                        tile.tile.click()
                        if (modelData.download === "progress")
                            ThreadTestbed.progressLast(40, 100)
                        else
                            ThreadTestbed.failLastPlainly()
                    }
                    function findTile(item) {
                        if (item.objectName === "attachment-bubble")
                            return item
                        for (let i = 0; i < item.children.length; ++i) {
                            const found = findTile(item.children[i])
                            if (found)
                                return found
                        }
                        return null
                    }
                }
            }
        }
    }
}
