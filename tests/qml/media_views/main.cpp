// Qt Quick Test runner of the media views: the program's engine set-up
// plus "MediaViewsFixture", which makes their facades over fakes, on a
// manual design clock that "ViewerClock" moves.

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "tests/fakes/media_views/media_views_fixture.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Moves the design clock (the photo's flight).
class ViewerClock : public QObject {
    Q_OBJECT
public:
    explicit ViewerClock(kavru::ManualClock& clock) : clock_(clock) {}
    Q_INVOKABLE void advance(int ms) { clock_.advance(ms); }

private:
    kavru::ManualClock& clock_;
};

class MediaViewsQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        kavru::test::configureAreasQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("MediaViewsFixture"), &fixture_);
        engine->rootContext()->setContextProperty(QStringLiteral("ViewerClock"), &viewerClock_);
    }

private:
    kavru::ManualClock clock_{1'700'000'000'000};
    ViewerClock viewerClock_{clock_};
    kavru::media_views::test::MediaViewsFixture fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_media_views_qml_tests, MediaViewsQuickTestSetup)

#include "main.moc"
