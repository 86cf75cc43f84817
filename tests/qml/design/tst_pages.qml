import QtQuick
import QtTest
import Kavru.Design

// Page transitions: fade-forward with motion, instant with reduced motion,
// and the page below comes back whole after a pop.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: pageComponent
        Rectangle { color: Theme.colors.canvas }
    }

    PageStack {
        id: stack
        objectName: "page-stack"
        anchors.fill: parent
        initialItem: pageComponent
    }

    TestCase {
        name: "Pages"
        when: windowShown

        function cleanup() {
            stack.pop(null, 1)  // StackView.Immediate
            Theme.reducedMotion = true
        }

        function test_reducedMotionChangesPagesAtOnce() {
            Theme.reducedMotion = true
            const page = stack.push(pageComponent)
            compare(stack.depth, 2)
            verify(!stack.busy)
            compare(stack.currentItem, page)
            compare(page.opacity, 1)
            compare(page.x, 0)
        }

        function test_fadeForwardStartsFromTheRightAndTransparent() {
            Theme.reducedMotion = false
            const below = stack.currentItem
            const page = stack.push(pageComponent)
            verify(stack.busy)
            verify(page.opacity < 1)
            verify(page.x > 0)
            tryVerify(() => !stack.busy, 2000)
            compare(page.opacity, 1)
            compare(page.x, 0)
            stack.pop()
            verify(stack.busy)
            tryVerify(() => !stack.busy, 2000)
            compare(stack.currentItem, below)
            compare(below.opacity, 1)
            compare(below.x, 0)
        }
    }
}
