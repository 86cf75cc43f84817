/*
 * Checks how items made in QML find the C++ services they depend on. A carrier holds references to
 * the services and is installed into an engine; items created by that engine then look their
 * services up through it. One test follows a timer from creation to its tick on a manual clock,
 * and the parameterised death tests cover lookups that must end the process.
 */
#include "base/time/manual_clock.h"
#include "shared/design/design_services.h"
#include "shared/design/engine_services.h"
#include "shared/design/face_sources.h"
#include "shared/design/menu_gestures.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace kavru {
namespace {

// A service nobody provides.
class UnprovidedCarrierService {};

// The function-local static registers the types once per process, however many tests call this.
// Each test calls it itself, so any of them can run alone, and it must come before the first QML
// that imports the module.
void registerCarrierTestTypes() {
    static const bool registered = [] {
        qmlRegisterType<DesignTimer>("KavruCarrierTest", 1, 0, "DesignTimer");
        qmlRegisterType<FaceSource>("KavruCarrierTest", 1, 0, "FaceSource");
        return true;
    }();
    (void)registered;
}

// Compiles body behind the test import and returns the created root, owned by the caller. On a QML
// error it records the failure with the engine's message and returns null, so callers must check
// before using the item. The URL only names the document in messages; nothing is loaded from it.
std::unique_ptr<QObject> makeCarrierTestItem(QQmlEngine& engine, const QByteArray& body) {
    QQmlComponent component(&engine);
    component.setData("import KavruCarrierTest\n" + body, QUrl(QStringLiteral("carrier_test.qml")));
    std::unique_ptr<QObject> item(component.create());
    if (!item) ADD_FAILURE() << component.errorString().toStdString();
    return item;
}

// A design timer made in QML runs on the clock its engine carries: nothing
// is written into it from QML.
TEST(EngineServicesTest, HelperItemsTakeTheServicesOfTheirEngine) {
    registerCarrierTestTypes();
    // Declaration order sets the lifetimes: locals are destroyed in reverse, so the item goes
    // before its engine, and the engine before the carrier, services and clock.
    ManualClock clock;
    DesignServices design(clock, nullptr, nullptr);
    EngineServices carrier;
    carrier.provide(design);
    QQmlEngine engine;
    EngineServices::install(engine, carrier);

    const auto item = makeCarrierTestItem(engine, "DesignTimer { interval: 100; running: true }");
    ASSERT_TRUE(item);
    auto* timer = qobject_cast<DesignTimer*>(item.get());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->services(), &design);
    QSignalSpy triggered(timer, &DesignTimer::triggered);
    // The two steps pin the boundary: at 99 of 100 nothing has fired, and the hundredth fires
    // exactly once.
    clock.advance(99);
    EXPECT_EQ(triggered.count(), 0);
    clock.advance(1);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(&EngineServices::of<DesignServices>(item.get()), &design);
}

// An item made where its services cannot be found stops the process with a
// message naming what is missing, instead of quietly doing nothing.
struct MissingCarrierCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    bool installed;       // the engine has a carrier
    bool providesDesign;  // the carrier has the design's services
    // Null means no QML is made and the lookup runs on a plain QObject instead.
    const char* body;
    // A regular expression searched for in the dying process's error output, so it may match only
    // part of the text.
    const char* message;
};

class EngineServicesMissingTest : public ::testing::TestWithParam<MissingCarrierCase> {};

TEST_P(EngineServicesMissingTest, StopsLoudly) {
    // This style starts the test program again for the child process and runs the test up to the
    // death statement, which avoids forking while other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const MissingCarrierCase& c = GetParam();
    registerCarrierTestTypes();
    ManualClock clock;
    DesignServices design(clock, nullptr, nullptr);
    EngineServices carrier;
    if (c.providesDesign) carrier.provide(design);
    QQmlEngine engine;
    if (c.installed) EngineServices::install(engine, carrier);

    if (c.body) {
        EXPECT_DEATH(makeCarrierTestItem(engine, c.body), c.message);
    } else {
        // The carrier and the design services are both in place in this case; the lookup must
        // still stop, because this object belongs to no engine.
        QObject outside;
        EXPECT_DEATH(EngineServices::of<UnprovidedCarrierService>(&outside), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineServicesMissingTest,
    ::testing::Values(MissingCarrierCase{"timerInBareEngine", false, false,
                                         "DesignTimer { interval: 10; running: true }",
                                         "DesignTimer was made outside an engine set up by configureQmlEngine"},
                      MissingCarrierCase{"faceInBareEngine", false, false, "FaceSource { ownerId: \"u1\" }",
                                         "FaceSource was made outside an engine set up by configureQmlEngine"},
                      MissingCarrierCase{"serviceNotProvided", true, false, "DesignTimer {}",
                                         "DesignTimer asks its engine for a service nobody provided"},
                      MissingCarrierCase{"objectOutsideAnyEngine", true, true, nullptr,
                                         "QObject was made outside an engine set up by configureQmlEngine"}),
    [](const ::testing::TestParamInfo<MissingCarrierCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavru
