import QtQuick
import Kavru.Design
import Kavru.Thread

// A photo's or video's blurred preview while neither the picture nor its
// thumbnail is on the device; the backdrop (or the theme's highest surface)
// where the text does not decode.
BlurHashPainter {
    property int resolution: 24
    fallback: Theme.colors.surfaceRaised
}
