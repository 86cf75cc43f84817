import QtQuick
import QtTest
import Kavru.Design

// The progress bar's fill after a sweep: once the amount is known, the fill
// starts at the track's left end again, wherever the sweep had taken it.
Item {
    id: root
    width: 400
    height: 100

    KProgressBar { id: progress; width: 260; indeterminate: true; value: 0.5 }

    TestCase {
        name: "ProgressBar"
        when: windowShown

        // The sweep runs only where motion is not reduced (other files of
        // this program reduce it).
        property bool reducedBefore: false
        function initTestCase() {
            reducedBefore = Theme.reducedMotion
            Theme.reducedMotion = false
        }
        function cleanupTestCase() { Theme.reducedMotion = reducedBefore }

        function test_fillStartsAtTheLeftEndOnceTheAmountIsKnown() {
            const fill = findChild(progress, "progress-fill")
            verify(fill !== null)
            tryVerify(() => fill.x > 0, 5000, "the sweep moves the fill")
            progress.indeterminate = false
            compare(fill.x, 0)
            compare(fill.width, progress.width * 0.5)
        }
    }
}
