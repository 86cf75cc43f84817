#pragma once

// A picture file of the device drawn into a box with rounded corners (an
// attachment's tile), cropped to cover it: a `BoundedImage` decoded on a
// worker thread no larger than the box needs, its orientation applied. A
// file that does not decode, or one too large to decode, reports `failed`.

#include "shared/design/bounded_image_item.h"

namespace kavru::thread {

class RoundedPicture : public BoundedImage {
    Q_OBJECT
public:
    explicit RoundedPicture(QQuickItem* parent = nullptr);
};

}  // namespace kavru::thread
