#pragma once

// What an area gives the gallery. Each area's gallery lives in a folder of
// its own here (`tests/gallery/<area>/`): its page files, its part and a
// CMakeLists.txt adding them, the fakes' headers and its libraries to the
// gallery. The part (`<Area>Part`, a `GalleryPart`) is made before the QML
// engine and registers what the area's views look up; once the engine is
// set up it is shown: it makes the fakes that need the theme, names its
// fakes to QML and adds its page files at their places in the gallery's
// order. `gallery_parts.h` lists the parts; `Gallery.qml` is only the frame
// and shows the pages in order.
//
// A page file is a QML object whose `list` holds the area's pages, each a
// Component or `{ page, prepare, shown }`: `prepare` sets up a fresh world
// after the previous page has gone and before this one is made, `shown`
// runs once the page is shown (it opens the page's surfaces and hands them
// to `window.keep`, which closes them before the next page).

#include "base/registry/service_registry.h"
#include "shared/theme/theme_controller.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kavru::gallery {

// A second page file at one place, or the same file twice.
class GalleryPagesRefused : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The page files in the gallery's order: lower places first.
class GalleryPages {
public:
    // `file` is relative to the gallery's resources ("chat/ChatPages.qml").
    void add(int place, const QString& file) {
        if (files_.count(place))
            throw GalleryPagesRefused("the gallery's place " + std::to_string(place) + " is taken");
        for (const auto& [held, name] : files_) {
            if (name == file) throw GalleryPagesRefused("the page file " + file.toStdString() + " is added twice");
        }
        files_[place] = file;
    }
    QStringList urls() const {
        QStringList all;
        for (const auto& [place, file] : files_) all << QStringLiteral("qrc:/kavru/gallery/") + file;
        return all;
    }

private:
    std::map<int, QString> files_;
};

// What an area is handed once the engine is set up.
class GalleryStage {
public:
    GalleryStage(QQmlEngine& engine, ThemeController& theme, ServiceRegistry& registry, GalleryPages& pages)
        : engine_(engine), theme_(theme), registry_(registry), pages_(pages) {}

    ThemeController& theme() { return theme_; }
    ServiceRegistry& registry() { return registry_; }
    // Names a fake to the pages; it must outlive the engine.
    void name(const QString& name, QObject* fake) { engine_.rootContext()->setContextProperty(name, fake); }
    void addPages(int place, const QString& file) { pages_.add(place, file); }

private:
    QQmlEngine& engine_;
    ThemeController& theme_;
    ServiceRegistry& registry_;
    GalleryPages& pages_;
};

class GalleryPart {
public:
    virtual ~GalleryPart() = default;
    virtual void show(GalleryStage& stage) = 0;
};

// Hands the registry an object that someone else owns.
template <class T>
void lendTo(ServiceRegistry& registry, T& instance) {
    registry.registerLazySingleton<T>([&instance] { return std::shared_ptr<T>(&instance, [](T*) {}); });
}

// The areas' parts, made in order and destroyed in the opposite order (a
// later part may hold an earlier one's fakes).
class GalleryParts {
public:
    GalleryParts() = default;
    GalleryParts(const GalleryParts&) = delete;
    GalleryParts& operator=(const GalleryParts&) = delete;
    ~GalleryParts() {
        while (!areas_.empty()) areas_.pop_back();
    }

    template <class Area>
    void add(ServiceRegistry& registry) {
        areas_.push_back(std::make_unique<Area>(registry));
    }
    void show(GalleryStage& stage) {
        for (auto& area : areas_) area->show(stage);
    }

private:
    std::vector<std::unique_ptr<GalleryPart>> areas_;
};

}  // namespace kavru::gallery
