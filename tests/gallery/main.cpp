// The design gallery: shows every shared view in each variant (light and
// dark, English and Turkish, compact and medium) page by page. With
// KAVRU_SCREENSHOTS=<dir> each page of each variant is written there as
// gallery-<page>-<theme>-<language>-<size>.png. Exits non-zero when a page
// fails to build.

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "shared/theme/theme_controller.h"
#include "tests/gallery/gallery_parts.h"
#include "tests/support/area_qml.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Lets the scene settle: events, animations (none with reduced motion)
// and a rendered frame.
void settle(QQuickWindow& window) {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        window.requestUpdate();
    }
    QEventLoop loop;
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
}

// Closes every popup a page left open (questions its screens opened
// themselves), so that none covers the next page.
void closePopups(QQuickWindow& window) {
    QList<QObject*> objects = window.findChildren<QObject*>();
    objects += window.contentItem()->findChildren<QObject*>();
    for (QObject* object : objects) {
        if (object->inherits("QQuickPopup") && object->property("visible").toBool())
            QMetaObject::invokeMethod(object, "close");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Every area's part, made before the engine so that its fakes outlive
    // the pages that use them.
    kavru::gallery::GalleryParts parts;
    kavru::gallery::addGalleryParts(parts, kavru::serviceRegistry());
    QQmlEngine engine;
    kavru::test::configureAreasQmlEngine(engine);

    auto& theme = *engine.singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
    theme.setReducedMotion(true);
    kavru::gallery::GalleryPages pageFiles;
    kavru::gallery::GalleryStage stage(engine, theme, kavru::serviceRegistry(), pageFiles);
    parts.show(stage);
    engine.rootContext()->setContextProperty(QStringLiteral("GalleryPageFiles"), pageFiles.urls());

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/kavru/gallery/Gallery.qml")));
    QObject* object = component.create();
    if (!object) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) return 1;
    const QString failure = window->property("failure").toString();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    window->show();

    const QString outDir = qEnvironmentVariable("KAVRU_SCREENSHOTS");
    if (!outDir.isEmpty()) QDir().mkpath(outDir);

    struct Size {
        const char* name;
        int width;
        int height;
    };
    const Size sizes[] = {{"medium", 1280, 860}, {"compact", 600, 860}};
    const int pages = window->property("pageCount").toInt();
    int written = 0;
    for (const Size& size : sizes) {
        window->resize(size.width, size.height);
        for (const char* language : {"en", "tr"}) {
            theme.setLanguage(QString::fromLatin1(language));
            for (int dark = 0; dark < 2; ++dark) {
                theme.setMode(dark ? kavru::AppearanceMode::dark : kavru::AppearanceMode::light);
                for (int page = 0; page < pages; ++page) {
                    closePopups(*window);
                    QMetaObject::invokeMethod(window, "showPage", Q_ARG(QVariant, page));
                    settle(*window);
                    if (outDir.isEmpty()) continue;
                    const QString name = QStringLiteral("%1/gallery-%2-%3-%4-%5.png")
                                             .arg(outDir)
                                             .arg(page)
                                             .arg(dark ? "dark" : "light", language, size.name);
                    if (window->grabWindow().save(name)) ++written;
                }
            }
        }
    }
    if (!outDir.isEmpty()) std::printf("wrote %d screenshots to %s\n", written, qPrintable(outDir));
    return 0;
}
