// Starts a virtual X server of 1280 × 800 (black root window) for the tests that need one and
// points DISPLAY at it; the server goes when the tests end.
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t startScreenTestServer() {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // -noreset: a server resets when its last client leaves, refusing
    // connections and forgetting monitors meanwhile; the tests open and
    // close their connections one after another.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-br", "-noreset", "-nolisten",
               "tcp", "+extension", "RANDR", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return -1;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    const pid_t server = startScreenTestServer();
    if (server < 0) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return result;
}
