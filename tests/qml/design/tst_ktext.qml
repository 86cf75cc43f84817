import QtQuick
import QtTest
import Kavru.Design
import KavruTest

Item {
    id: root
    width: 800
    height: 200

    Component {
        id: kTextComponent
        KText { objectName: "shownName"; font.pixelSize: 16 }
    }

    TextMetrics {
        id: metrics
        font.pixelSize: 16
    }

    TestCase {
        name: "KText"
        when: windowShown

        function imgTag() {
            return "<img src=\"http://127.0.0.1:" + Loopback.port + "/x.png\">"
        }

        function test_plainTextByDefault_data() {
            return [
                { tag: "image tag", text: "Ada " + imgTag() + " Lovelace" },
                { tag: "bold", text: "<b>bold</b> name" },
                { tag: "link", text: "<a href=\"http://127.0.0.1/\">click</a>" },
                { tag: "entity", text: "Tom &amp; Jerry &lt;3" },
                { tag: "line break tag", text: "one<br>two" },
                { tag: "plain", text: "Ayşe Yılmaz" },
            ]
        }

        function test_plainTextByDefault(data) {
            var item = createTemporaryObject(kTextComponent, root, { text: data.text })
            verify(item)
            var found = findChild(root, "shownName")
            compare(found, item, "views are found by objectName")
            compare(item.textFormat, Text.PlainText)
            compare(item.text, data.text)
            compare(item.lineCount, 1)
            // Laid out as the literal characters: as wide as the plain string.
            metrics.text = data.text
            fuzzyCompare(item.implicitWidth, metrics.advanceWidth, 2)
            compare(Loopback.connections, 0)
        }

        function test_richTextOnlyWhenAskedFor() {
            var item = createTemporaryObject(kTextComponent, root,
                                             { text: "<b>bold</b>", textFormat: Text.StyledText })
            metrics.text = "<b>bold</b>"
            verify(item.implicitWidth < metrics.advanceWidth - 10)
        }

        Component {
            id: remoteImage
            Image { objectName: "remoteImage" }
        }

        function test_networkIsRefused() {
            var url = "http://127.0.0.1:" + Loopback.port + "/x.png"

            // Markup that asks for an image, even where rich text is allowed.
            var rich = createTemporaryObject(kTextComponent, root,
                                             { text: "Ada " + imgTag(), textFormat: Text.RichText })
            verify(rich)

            // An image source: the load must fail without a connection.
            var image = createTemporaryObject(remoteImage, root, { source: url })
            tryVerify(function() { return image.status === Image.Error || Loopback.connections > 0 })
            compare(Loopback.connections, 0, "the image was fetched over the network")
            compare(image.status, Image.Error)

            // A script request through the engine's network access.
            var request = new XMLHttpRequest()
            var finished = false
            request.onreadystatechange = function() {
                if (request.readyState === XMLHttpRequest.DONE)
                    finished = true
            }
            request.open("GET", url)
            request.send()
            tryVerify(function() { return finished || Loopback.connections > 0 })
            compare(Loopback.connections, 0, "the script request reached the network")
            verify(finished)
            compare(request.status, 0)
        }
    }
}
