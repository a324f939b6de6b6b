// The system's font configuration (fontconfig's configuration files and font caches), read on a
// thread of its own from the program's start, while the windowing system is set up: the first
// window that shows text needs it, and reading it takes several milliseconds.
#pragma once

#include <thread>

namespace ruz::platform {

class FontConfigurationAhead {
public:
    // Begins reading.
    FontConfigurationAhead();
    // Waits for the reading, as wait() does.
    ~FontConfigurationAhead();
    FontConfigurationAhead(const FontConfigurationAhead&) = delete;
    FontConfigurationAhead& operator=(const FontConfigurationAhead&) = delete;

    // Returns once the configuration is read; nothing may read it before (a second reader would
    // read it all again).
    void wait();

private:
    std::thread reader_;
};

} // namespace ruz::platform
