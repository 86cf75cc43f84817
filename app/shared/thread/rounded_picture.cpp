#include "shared/thread/rounded_picture.h"

namespace kavru::thread {

RoundedPicture::RoundedPicture(QQuickItem* parent) : BoundedImage(parent) {
    setCover(true);
    setRadius(16);
}

}  // namespace kavru::thread
