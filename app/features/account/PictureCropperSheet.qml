import QtQuick
import Kavru.Design
import Kavru.Account

// The cropper in a form dialog, as `Surfaces.showAdaptiveSheet` shows it:
// the dialog closes once the cropper has finished.
FormDialogFrame {
    id: frame
    property var cropper: null
    width: parent ? parent.width : 480
    title: ProfileTexts.cropTitle
    PictureCropper {
        width: frame.width
        cropper: frame.cropper
        inDialog: true
        host: frame.host
    }
}
