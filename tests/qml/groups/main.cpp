// Qt Quick Test runner of the groups screens: the program's engine set-up on
// a manual clock, with the area's ports bound to fakes ("GroupsTest") and a
// face directory whose names and deletions the tests set ("GroupFaces").

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "base/stream/stream.h"
#include "base/time/manual_clock.h"
#include "shared/design/face_services.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/groups/groups_testbed.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <map>
#include <memory>

// The directory's live names and deletions, as the sync would change them.
class GroupFaces : public QObject, public kavru::FaceDirectory {
    Q_OBJECT
public:
    Q_INVOKABLE void setDeleted(const QString& id, bool deleted) {
        deleted_[id] = deleted;
        stream(deletedStreams_, id).add(deleted);
    }
    Q_INVOKABLE void setName(const QString& id, const QString& name) {
        names_[id] = name;
        stream(nameStreams_, id).add(name);
    }
    Q_INVOKABLE void reset() {
        for (auto& [id, deleted] : deleted_) setDeleted(id, false);
        deleted_.clear();
        names_.clear();
    }

    bool knownDeleted(const QString& id) const override {
        auto it = deleted_.find(id);
        return it != deleted_.end() && it->second;
    }
    std::optional<QString> knownName(const QString& id) const override {
        auto it = names_.find(id);
        return it == names_.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    std::optional<QString> knownStamp(kavru::FaceKind, const QString&) const override { return std::nullopt; }
    kavru::Subscription watchName(const QString& id, std::function<void(const QString&)> f) override {
        return stream(nameStreams_, id).listen(std::move(f));
    }
    kavru::Subscription watchStamp(kavru::FaceKind, const QString& id,
                                   std::function<void(const std::optional<QString>&)> f) override {
        return stream(stampStreams_, id).listen(std::move(f));
    }
    kavru::Subscription watchDeleted(const QString& id, std::function<void(bool)> f) override {
        return stream(deletedStreams_, id).listen(std::move(f));
    }
    QCoro::Task<bool> isDeleted(const QString& id) override { co_return knownDeleted(id); }

private:
    template <class T>
    static kavru::Stream<T>& stream(std::map<QString, std::unique_ptr<kavru::Stream<T>>>& map, const QString& id) {
        auto& slot = map[id];
        if (!slot) slot = std::make_unique<kavru::Stream<T>>();
        return *slot;
    }

    std::map<QString, bool> deleted_;
    std::map<QString, QString> names_;
    std::map<QString, std::unique_ptr<kavru::Stream<QString>>> nameStreams_;
    std::map<QString, std::unique_ptr<kavru::Stream<std::optional<QString>>>> stampStreams_;
    std::map<QString, std::unique_ptr<kavru::Stream<bool>>> deletedStreams_;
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
        if (!registry.isRegistered<kavru::FaceDirectory>()) {
            // Before the design's objects are made, which read it once.
            registry.registerLazySingleton<kavru::FaceDirectory>(
                [this] { return std::shared_ptr<kavru::FaceDirectory>(&faces_, [](kavru::FaceDirectory*) {}); });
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
