// The program's string table: texts 1000 to 1009, by id.
#pragma once

#include <string_view>

namespace vortelle::resources {

struct StringResource {
    int id;
    std::string_view text;
};

inline constexpr StringResource kStringTable[] = {
    {1000, "PWProtected"},
    {1001, "control.ini"},
    {1002, "ScreenSaver"},
    {1003, "Password"},
    {1004, "The values for New Password and Retype New Password do not match.\n\nTry again."},
    {1005, "Change Password"},
    {1006, "The value for Old Password is not correct.\n\nCheck your screen-saver password, and then try again."},
    {1007, "ScreenSaver.Vortel"},
    {1008, "Not enough memory to start Help.\n\nQuit one or more applications to increase available memory, and "
           "then try again."},
    {1009, "vortel.hlp"},
};

// The text of string `id`; empty when there is none.
constexpr std::string_view StringText(int id) {
    for (const StringResource& resource : kStringTable)
        if (resource.id == id) return resource.text;
    return {};
}

// The saver's display name: the title of its password prompt.
inline constexpr std::string_view kDisplayName = "Vortelle 3.1";

}  // namespace vortelle::resources
