/*
 * Runs FcInit on a background thread from construction; wait joins it, and the destructor calls
 * wait.
 */
#include "platform/font_configuration.h"

#include <fontconfig/fontconfig.h>

namespace ruz::platform {

FontConfigurationAhead::FontConfigurationAhead() : reader_([] { FcInit(); }) {}

FontConfigurationAhead::~FontConfigurationAhead() {
    wait();
}

void FontConfigurationAhead::wait() {
    if (reader_.joinable())
        reader_.join();
}

} // namespace ruz::platform
