#pragma once

// The "What's new" sheet over a plain canvas: one version's notes, and two
// versions' with their subheadings (WhatsNewGallery gives the content in
// the gallery's language).

#include "features/whats_new/whats_new_after_shell.h"
#include "shared/theme/theme_controller.h"
#include "tests/gallery/gallery_part.h"

#include <QObject>

#include <memory>

namespace kavru::gallery {

class WhatsNewGallery final : public QObject {
    Q_OBJECT

public:
    explicit WhatsNewGallery(ThemeController& theme) : theme_(theme) {}

    // The sheet's content for this build's notes, once or as two versions.
    Q_INVOKABLE QVariantMap content(bool twoVersions) const {
        std::vector<whats_new::ReleaseNotesEntry> entries{*whats_new::latestReleaseNotes()};
        if (twoVersions) {
            whats_new::ReleaseNotesEntry older = entries.front();
            older.version = QStringLiteral("1.0.8");
            older.notes.resize(2);
            entries.push_back(older);
        }
        return whats_new::whatsNewSheetContent(entries, lookupAppLocalizations(theme_.language()));
    }

private:
    ThemeController& theme_;
};

class WhatsNewPart : public GalleryPart {
public:
    explicit WhatsNewPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        gallery_ = std::make_unique<WhatsNewGallery>(stage.theme());
        stage.name(QStringLiteral("WhatsNewGallery"), gallery_.get());
        stage.addPages(1160, QStringLiteral("whats_new/WhatsNewPages.qml"));
    }

private:
    std::unique_ptr<WhatsNewGallery> gallery_;
};

}  // namespace kavru::gallery
