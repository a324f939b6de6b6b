// How long a program takes from its start to its first painted window (not a test).
//
//   first_frame COMMAND [ARG...]
//
// Runs on an X server whose root window is black (Xvfb -br) and with no window manager: watches
// the root window for the first window that is mapped, starts COMMAND, and then reads that
// window's pixels until one of them is not black, which is when the program's first frame
// reached the screen. Prints the milliseconds from the start to that moment and the CPU
// milliseconds the program's threads had used by then (user and system, from the scheduler's
// per-thread counters, sampled while it starts so that threads that ended count too), then ends the
// program (SIGTERM) and waits for it. Exit status 1 when no frame came within 20 s.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The CPU time a process has used, threads that have already ended included: sampled every half
// millisecond while the program starts, each thread's latest figure kept (the first field of a
// thread's schedstat is its time on a CPU in nanoseconds). A thread's last half millisecond before
// it ends may be missed.
class CpuWatch {
public:
    explicit CpuWatch(pid_t pid) : tasks_("/proc/" + std::to_string(pid) + "/task") {}

    void sample() {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks_, error)) {
            std::ifstream stat(task.path() / "schedstat");
            double onCpu = 0;
            if (stat >> onCpu)
                seen_[task.path().filename().string()] = onCpu;
        }
    }

    double ms() const {
        double ns = 0;
        for (const auto& [task, onCpu] : seen_)
            ns += onCpu;
        return ns / 1e6;
    }

private:
    std::filesystem::path tasks_;
    std::map<std::string, double> seen_;
};

// Whether any pixel of the window is not black; false while it cannot be read.
bool painted(xcb_connection_t* c, xcb_window_t window, std::uint16_t width, std::uint16_t height) {
    const xcb_get_image_cookie_t cookie =
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c, cookie, nullptr), &std::free);
    if (!image)
        return false;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    const int length = xcb_get_image_data_length(image.get());
    for (int i = 0; i + 3 < length; i += 4) // 32 bits a pixel, the fourth byte unused
        if ((data[i] | data[i + 1] | data[i + 2]) != 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_frame COMMAND [ARG...]\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "first_frame: no X server\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 1;
    xcb_window_t window = XCB_NONE;
    CpuWatch cpu(child);
    while (msSince(start) < 20000) {
        cpu.sample();
        if (window == XCB_NONE) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(c),
                                                                             &std::free);
            if (!event) {
                if (xcb_connection_has_error(c))
                    break;
                usleep(500);
                continue;
            }
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
            if (!map->override_redirect)
                window = map->window;
            continue;
        }
        const xcb_get_geometry_cookie_t cookie = xcb_get_geometry(c, window);
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(c, cookie, nullptr), &std::free);
        if (geometry && painted(c, window, geometry->width, geometry->height)) {
            const double wall = msSince(start);
            cpu.sample();
            std::printf("%.1f %.1f\n", wall, cpu.ms());
            status = 0;
            break;
        }
        usleep(500);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    xcb_disconnect(c);
    return status;
}
