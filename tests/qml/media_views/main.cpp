// Qt Quick Test runner of the media views: the program's engine set-up
// plus "MediaViewsFixture", which makes their facades over fakes.

#include "app/qml_engine_setup.h"
#include "tests/fakes/media_views/media_views_fixture.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class MediaViewsQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::configureQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("MediaViewsFixture"), &fixture_);
    }

private:
    kavru::media_views::test::MediaViewsFixture fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_media_views_qml_tests, MediaViewsQuickTestSetup)

#include "main.moc"
