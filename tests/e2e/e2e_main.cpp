// The end-to-end tests' main: the window runs on a real X server, an Xvfb that this program starts
// on a display number of its own (Xvfb picks a free one) and ends at exit. Listing the tests
// needs no display.
#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t xvfb = -1;

void stopXvfb() {
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        xvfb = -1;
    }
}

// Starts Xvfb and returns its display (":N"), or an empty string when it could not start.
std::string startXvfb() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    xvfb = fork();
    if (xvfb == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = dup(fds[1]); // without O_CLOEXEC: Xvfb writes its display number here
        const std::string fd = std::to_string(out);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
               "1024x768x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(fds[0]);
    if (xvfb < 0 || display.empty()) {
        stopXvfb();
        return {};
    }
    return ":" + display;
}

} // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (listing) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        const std::string display = startXvfb();
        if (display.empty()) {
            std::fprintf(stderr, "Xvfb did not start (is the xvfb package installed?)\n");
            return 1;
        }
        std::atexit(stopXvfb);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
