#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString stderrText;
};

// Starts the real program under the offscreen platform and waits for it to
// end (a bound on a blocking wait, not a sleep).
Outcome runKavru(const QString& appLibrary, const QString& runtimeDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    // The program opens its database and keychain: inside the test's folder.
    env.insert("XDG_DATA_HOME", runtimeDir + "/data");
    env.insert("XDG_CONFIG_HOME", runtimeDir + "/config");
    env.insert("XDG_CACHE_HOME", runtimeDir + "/cache");
    env.insert("KAVRU_DEV_MODE", "1");
    env.insert("KAVRU_SMOKE_QUIT_MS", "0");
    if (appLibrary.isNull()) {
        env.remove("KAVRU_APP_LIBRARY");
    } else {
        env.insert("KAVRU_APP_LIBRARY", appLibrary);
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KAVRU_HOST_EXE), {});
    Outcome run;
    if (!process.waitForStarted(30000)) {
        return run;
    }
    run.finished = process.waitForFinished(120000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(10000);
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.stderrText = QString::fromUtf8(process.readAllStandardError());
    return run;
}

class HostSmoke : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

TEST_F(HostSmoke, ShowsTheRootViewAndExitsCleanlyWhenTheWindowCloses) {
    struct Case {
        const char* name;
        QString library;  // null: found by the program itself
    };
    const Case cases[] = {
        {"library named in the environment", QStringLiteral(KAVRU_APP_LIB)},
        {"library found next to the build tree", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = runKavru(c.library, dir.path());
        ASSERT_TRUE(run.finished) << qPrintable(run.stderrText);
        EXPECT_EQ(run.status, QProcess::NormalExit) << qPrintable(run.stderrText);
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.stderrText);
        EXPECT_TRUE(run.stderrText.contains("kavru: root view shown")) << qPrintable(run.stderrText);
    }
}

TEST_F(HostSmoke, StartFailuresAreReportedWithANonZeroExit) {
    const QString notALibrary = dir.filePath("libkavru_app.so");
    {
        QFile file(notALibrary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not a shared library\n");
    }
    struct Case {
        const char* name;
        QString library;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"missing library", dir.filePath("absent/libkavru_app.so"), 3, "does not exist"},
        {"not a library", notALibrary, 3, "could not be loaded"},
        {"no entry point", QStringLiteral(KAVRU_NO_ENTRY_APP_LIB), 3, "has no entry point kavru_app_main"},
        {"entry point refuses", QStringLiteral(KAVRU_FAILING_APP_LIB), 7, "failed to start (code 7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = runKavru(c.library, dir.path());
        ASSERT_TRUE(run.finished) << qPrintable(run.stderrText);
        EXPECT_EQ(run.status, QProcess::NormalExit) << qPrintable(run.stderrText);
        EXPECT_EQ(run.exitCode, c.exitCode) << qPrintable(run.stderrText);
        EXPECT_TRUE(run.stderrText.contains("kavru: cannot start:")) << qPrintable(run.stderrText);
        EXPECT_TRUE(run.stderrText.contains(c.message)) << qPrintable(run.stderrText);
        EXPECT_FALSE(run.stderrText.contains("root view shown"));
    }
}

}  // namespace
