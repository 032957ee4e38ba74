// A stand-in for GNOME's session manager on the session bus: applications
// register inhibitors (Inhibit, Uninhibit), and IsInhibited and the
// InhibitedActions property tell who asks, as gnome-session answers them.
// Runs until SIGTERM. With --no-inhibited-actions it lacks the property, as
// older session managers do: then the compositor cannot see inhibitors, and
// only a client that asks IsInhibited honours them.
#include <signal.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Both the object path and the interface of the one object; InhibitorPath builds its paths under
// kPath.
constexpr const char* kPath = "/org/gnome/SessionManager";
constexpr const char* kInterface = "org.gnome.SessionManager";

// Holds the live inhibitors: Inhibit adds one, Uninhibit erases one, and the union of their flags
// is what IsInhibited and InhibitedActions report.
std::map<std::uint32_t, std::uint32_t> g_inhibitors;  // cookie → flags
// Starts at 1 and grows by one per Inhibit, so within a run a cookie is not handed out twice.
std::uint32_t g_nextCookie = 1;
// Set once in main before the object is registered; it picks the vtable and whether Inhibit and
// Uninhibit announce a property change.
bool g_withProperty = true;

// ORs the flags of every live inhibitor: inhibitors with flags 4 and 8 give 12, and none give 0.
std::uint32_t InhibitedActions() {
    std::uint32_t flags = 0;
    for (const auto& [cookie, f] : g_inhibitors) flags |= f;
    return flags;
}

// Cookie 3 gives "/org/gnome/SessionManager/Inhibitor3"; it is named only in the added and removed
// signals, and no object is registered there.
std::string InhibitorPath(std::uint32_t cookie) { return std::string(kPath) + "/Inhibitor" + std::to_string(cookie); }

// Reads the arguments in the order of the "susu" signature and keeps only the flags. The map is
// updated before the signals because the property change calls GetInhibitedActions for the value
// it carries.
int Inhibit(sd_bus_message* message, void*, sd_bus_error*) {
    const char* app = nullptr;
    const char* reason = nullptr;
    std::uint32_t window = 0, flags = 0;
    int r = sd_bus_message_read(message, "susu", &app, &window, &reason, &flags);
    if (r < 0) return r;
    const std::uint32_t cookie = g_nextCookie++;
    g_inhibitors[cookie] = flags;
    sd_bus* bus = sd_bus_message_get_bus(message);
    sd_bus_emit_signal(bus, kPath, kInterface, "InhibitorAdded", "o", InhibitorPath(cookie).c_str());
    // Without the property (kMethodsOnly) there is nothing to announce, so clients only learn of
    // the change through the InhibitorAdded signal.
    if (g_withProperty) sd_bus_emit_properties_changed(bus, kPath, kInterface, "InhibitedActions", nullptr);
    return sd_bus_reply_method_return(message, "u", cookie);
}

// An unknown cookie, including one already removed, gets the NotFound error and emits no signals.
int Uninhibit(sd_bus_message* message, void*, sd_bus_error* error) {
    std::uint32_t cookie = 0;
    int r = sd_bus_message_read(message, "u", &cookie);
    if (r < 0) return r;
    if (g_inhibitors.erase(cookie) == 0)
        return sd_bus_error_set(error, "org.gnome.SessionManager.NotFound", "no such inhibitor");
    sd_bus* bus = sd_bus_message_get_bus(message);
    sd_bus_emit_signal(bus, kPath, kInterface, "InhibitorRemoved", "o", InhibitorPath(cookie).c_str());
    if (g_withProperty) sd_bus_emit_properties_changed(bus, kPath, kInterface, "InhibitedActions", nullptr);
    return sd_bus_reply_method_return(message, "");
}

// True when any asked bit is set by any inhibitor: with 4 and 8 registered, asking 2 gives false
// and asking 6 gives true. The int cast is there because sd-bus reads a "b" argument as int.
int IsInhibited(sd_bus_message* message, void*, sd_bus_error*) {
    std::uint32_t flags = 0;
    int r = sd_bus_message_read(message, "u", &flags);
    if (r < 0) return r;
    return sd_bus_reply_method_return(message, "b", int((InhibitedActions() & flags) != 0));
}

// Serves Get and GetAll, and supplies the value that sd_bus_emit_properties_changed sends.
int GetInhibitedActions(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "u", InhibitedActions());
}

// The same members as kVtable minus the InhibitedActions property.
const sd_bus_vtable kMethodsOnly[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "susu", "u", Inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Uninhibit", "u", "", Uninhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("IsInhibited", "u", "b", IsInhibited, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("InhibitorAdded", "o", 0),
    SD_BUS_SIGNAL("InhibitorRemoved", "o", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "susu", "u", Inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Uninhibit", "u", "", Uninhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("IsInhibited", "u", "b", IsInhibited, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("InhibitedActions", "u", GetInhibitedActions, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_SIGNAL("InhibitorAdded", "o", 0),
    SD_BUS_SIGNAL("InhibitorRemoved", "o", 0),
    SD_BUS_VTABLE_END,
};

// Written only by the signal handler and read by the main loop, hence volatile sig_atomic_t.
volatile sig_atomic_t g_stop = 0;

}  // namespace

int main(int argc, char** argv) {
    // Only the first argument is looked at; any other argument leaves the property on.
    g_withProperty = !(argc > 1 && std::strcmp(argv[1], "--no-inhibited-actions") == 0);
    struct sigaction action {};
    // The lambda captures nothing, so it converts to the plain function pointer that sa_handler
    // needs.
    action.sa_handler = [](int) { g_stop = 1; };
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    sd_bus_slot* slot = nullptr;
    if (r >= 0) r = sd_bus_add_object_vtable(bus, &slot, kPath, kInterface, g_withProperty ? kVtable : kMethodsOnly, nullptr);
    // The name is requested after the object exists, so a client that sees the name already finds
    // the object.
    if (r >= 0) r = sd_bus_request_name(bus, "org.gnome.SessionManager", 0);
    if (r < 0) {
        std::fprintf(stderr, "session_manager_stub: %s\n", std::strerror(-r));
        return 1;
    }
    // Printed once the name is held, so a test that waits for this line can start calling.
    std::printf("ready\n");
    std::fflush(stdout);
    // sd_bus_process returns >0 while it dispatched something, so the loop drains all pending
    // messages before blocking in sd_bus_wait.
    while (!g_stop) {
        r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        if (r > 0) continue;
        if (sd_bus_wait(bus, UINT64_MAX) < 0) break;  // EINTR on SIGTERM
    }
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
    return 0;
}
