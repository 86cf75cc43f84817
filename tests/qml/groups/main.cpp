// Qt Quick Test runner of the groups screens: the program's engine set-up on
// a manual clock, with the area's ports bound to fakes ("GroupsTest") and a
// face directory whose names and deletions the tests set ("GroupFaces").

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "core/media/face_reads.h"
#include "shared/theme/theme_controller.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "tests/fakes/design/settable_faces.h"
#endif
#include "tests/fakes/groups/groups_testbed.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <map>
#include <memory>

// The directory's live names and deletions, as the sync would change them.
class GroupFaces : public QObject, public kavru::test::SettableFaces {
    Q_OBJECT
public:
    Q_INVOKABLE void setDeleted(const QString& id, bool deleted) { SettableFaces::setDeleted(id, deleted); }
    Q_INVOKABLE void setName(const QString& id, const QString& name) { SettableFaces::setName(id, name); }
    Q_INVOKABLE void reset() { SettableFaces::reset(); }
};

class GroupsQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_, [](kavru::Clock*) {}); });
        }
        if (!registry.isRegistered<kavru::media::FaceReads>()) {
            // Before the design's objects are made, which read it once.
            registry.registerLazySingleton<kavru::media::FaceReads>(
                [this] { return std::shared_ptr<kavru::media::FaceReads>(&faces_, [](kavru::media::FaceReads*) {}); });
        }
        if (!testbed_) testbed_ = std::make_unique<kavru::groups::test::GroupsTestbed>(registry);
        kavru::configureQmlEngine(*engine);
        auto* theme = engine->singletonInstance<kavru::ThemeController*>(qmlTypeId("Kavru.Design", 1, 0, "Theme"));
        testbed_->attach(*theme);
        engine->rootContext()->setContextProperty(QStringLiteral("GroupsTest"), testbed_.get());
        engine->rootContext()->setContextProperty(QStringLiteral("GroupFaces"), &faces_);
    }

private:
    kavru::ManualClock clock_{0};
    GroupFaces faces_;
    std::unique_ptr<kavru::groups::test::GroupsTestbed> testbed_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_groups_qml_tests, GroupsQuickTestSetup)

#include "main.moc"
