// A group's picture set through the account's picture flow, with the
// picker, the cropper and the service scripted.

#include "core/network/api_exception.h"
#include "features/account/picture_flow.h"
#include "features/groups/group_pictures_flow.h"
#include "features/shell/view_doors.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

// A person picking (or not) and cropping (or not), and the service taking
// (or refusing) the group's picture.
class ScriptedPicker final : public account::ImagePicker {
public:
    // Answers without suspending. It returns a copy, so the scripted value stays in place; an
    // empty optional plays the person who cancels.
    QCoro::Task<std::optional<media::PickedFile>> pickImage() override {
        std::optional<media::PickedFile> copy = picked;
        co_return copy;
    }
    std::optional<media::PickedFile> picked;
};

class ScriptedCropper final : public account::CropperDoor {
public:
    // Ignores the bytes it is given and answers with its own. The upload record "JPEG" therefore
    // proves that the cropper's result is sent, not the picked "PNG".
    QCoro::Task<std::optional<QByteArray>> crop(Bytes) override {
        std::optional<QByteArray> copy = cropped;
        co_return copy;
    }
    std::optional<QByteArray> cropped;
};

class RecordingIcons final : public groups::GroupIcons {
public:
    QCoro::Task<> upload(QString groupId, QByteArray jpeg) override {
        // Recorded before the refusal is thrown, so a refused upload still appears in calls.
        calls << "upload " + groupId + " " + QString::fromLatin1(jpeg);
        if (refuse) throw ApiException(QStringLiteral("refused"), 413, QStringLiteral("AVATAR_TOO_LARGE"));
        co_return;
    }
    QCoro::Task<> remove(QString groupId) override {
        // As with upload, the call is noted first, which is how the "removal refused" row can
        // expect both a call and a toast.
        calls << "remove " + groupId;
        if (refuse) throw ApiException(QStringLiteral("refused"), 413, QStringLiteral("AVATAR_TOO_LARGE"));
        co_return;
    }
    QStringList calls;
    bool refuse = false;
};

class GroupPicturesBinding : public test::LoopTest {};

TEST_F(GroupPicturesBinding, ThePictureFlowUploadsOrRemovesAndToastsRefusals) {
    struct Case {
        const char* name;
        bool picked;
        bool cropped;
        bool refuse;
        bool remove;
        bool answer;
        QStringList calls;
        bool toasted;
    };
    // In "pick cancelled" the cropper would have answered, so the empty call list shows that the
    // flow stops at the picker. The removal rows script neither picker nor cropper, since removing
    // needs no image.
    const std::vector<Case> cases{
        {"set", true, true, false, false, true, {"upload g1 JPEG"}, false},
        {"pick cancelled", false, true, false, false, false, {}, false},
        {"crop cancelled", true, false, false, false, false, {}, false},
        {"upload refused", true, true, true, false, false, {"upload g1 JPEG"}, true},
        {"removed", false, false, false, true, true, {"remove g1"}, false},
        {"removal refused", false, false, true, true, false, {"remove g1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Picker, cropper, icons and doors are built anew for each row, so no call or toast
        // carries over.
        ScriptedPicker picker;
        if (c.picked) picker.picked = media::PickedFile{bytesOf("PNG"), QStringLiteral("p.png")};
        ScriptedCropper cropper;
        if (c.cropped) cropper.cropped = QByteArray("JPEG");
        RecordingIcons icons;
        icons.refuse = c.refuse;
        shell::ViewDoors doors;
        QStringList toasts;
        QObject::connect(&doors, &shell::ViewDoors::toast, [&](const QString& text, bool failure) {
            // Whatever the flow sends through the doors must be marked as a failure; the rows that
            // succeed or are cancelled expect no toast at all.
            EXPECT_TRUE(failure);
            toasts << text;
        });
        groups::FlowGroupPictures pictures(picker, cropper, icons, doors, [] { return QStringLiteral("en"); });
        // Only the chosen branch creates a task, and its result tells whether the group's picture
        // really changed: false covers a cancelled step as well as a refusal.
        const bool answer = runTask(c.remove ? pictures.removePicture(QStringLiteral("g1"))
                                             : pictures.pickAndUpload(QStringLiteral("g1")));
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(icons.calls, c.calls);
        // An assertion that stops the test, because toasts[0] is read next and must exist.
        ASSERT_EQ(toasts.size(), c.toasted ? 1 : 0);
        if (c.toasted) {
            // The expected text is derived from an equal exception and the group picture surface,
            // so the wording may change without touching this test. The .en variant matches the
            // "en" given to the flow above.
            const auto refusal = std::make_exception_ptr(
                ApiException(QStringLiteral("refused"), 413, QStringLiteral("AVATAR_TOO_LARGE")));
            EXPECT_EQ(toasts[0], account::refusalCopy(refusal, account::PictureSurface::groupPicture).en);
        }
    }
}

}  // namespace
}  // namespace kavru
