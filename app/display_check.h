// Whether the display server the toolkit will use can be reached. Checked
// before the toolkit starts, because it aborts with a core dump when it
// cannot connect.
#pragma once

#include <memory>
#include <string>

namespace vortelle::app {

enum class DisplayState {
    Reachable,    // or a platform that needs no server (QT_QPA_PLATFORM=offscreen)
    NotSet,       // neither DISPLAY nor WAYLAND_DISPLAY
    Unreachable,  // set, but no server answers there
    Unsuitable,   // answers, but draws only in colours the saver cannot give it
};

struct DisplayCheck {
    DisplayState state = DisplayState::Reachable;
    std::string message;  // for Unreachable: "cannot connect to display ':399'"; for Unsuitable, why
    std::string name;     // the display tried (":0", "wayland-0"), for later messages
    // The test connection, held until the toolkit has its own: a server
    // resets when its last client leaves, and would refuse the toolkit meanwhile.
    std::shared_ptr<void> connection;
};

// Connects to the X server (DISPLAY) or the Wayland compositor
// (WAYLAND_DISPLAY) the toolkit would choose.
DisplayCheck CheckDisplay();

}  // namespace vortelle::app
