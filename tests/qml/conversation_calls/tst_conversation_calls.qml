import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Conversations

// Calls from a conversation's header on a device that can encrypt call
// frames: a one-to-one call is placed and the outgoing-call screen opens;
// a conversation stored as a group, or a call already up, is refused with
// a failure toast and places nothing.
Item {
    id: root
    width: 900
    height: 600

    Component { id: headerComponent; ConversationHeader { width: 600; verbs: CallScene.headerVerbs() } }

    TestCase {
        name: "ConversationCalls"
        when: windowShown

        function initTestCase() {
            Theme.reducedMotion = true
            CallScene.store("c-bob", "direct", "u-bob", "  Bob  ")
            // Shown as a chat with one person, stored as a group meanwhile.
            CallScene.store("c-grown", "group", "u-ann", "Ann")
        }
        function init() {
            CallScene.reset()
            Toasts.clear()
        }
        function cleanup() { Theme.language = "en" }

        function header(id, peer) {
            const h = createTemporaryObject(headerComponent, root, { conversationId: id, conversationTitle: peer,
                                                                     peerId: peer })
            waitForRendering(h)
            return h
        }

        function test_aOneToOneCallOpensTheOutgoingCall_data() {
            return [
                { tag: "voice", key: "chat-call", placed: "c-bob u-bob Bob voice" },
                { tag: "video", key: "chat-video-call", placed: "c-bob u-bob Bob video" },
            ]
        }
        function test_aOneToOneCallOpensTheOutgoingCall(data) {
            const h = header("c-bob", "u-bob")
            const button = findChild(h, data.key)
            verify(button.visible)
            compare(button.label, data.tag === "voice" ? "Call" : "Video call")
            mouseClick(button)
            tryVerify(() => CallScene.placed().length === 1)
            compare(CallScene.placed(), [data.placed])
            compare(CallScene.locations(), ["/home", "/calls/outgoing"])
            compare(Toasts.text, "")
        }

        function test_refusalsShowAsFailureToasts_data() {
            return [
                { tag: "stored as a group", id: "c-grown", peer: "u-ann", inCall: false, language: "en",
                  line: "Calls are 1:1 only in this build" },
                { tag: "stored as a group, Turkish", id: "c-grown", peer: "u-ann", inCall: false, language: "tr",
                  line: "Bu sürümde yalnızca birebir arama yapılabilir" },
                { tag: "already in a call", id: "c-bob", peer: "u-bob", inCall: true, language: "en",
                  line: "You're already in a call" },
            ]
        }
        function test_refusalsShowAsFailureToasts(data) {
            Theme.language = data.language
            CallScene.inACall(data.inCall)
            const h = header(data.id, data.peer)
            mouseClick(findChild(h, "chat-call"))
            tryCompare(Toasts, "text", data.line)
            verify(Toasts.failure)
            compare(CallScene.placed(), [])
            compare(CallScene.locations(), ["/home"])
        }
    }
}
