// A stand-in for the 3-D control library, built as a loadable module so the
// loader can be run on the real dlopen: it counts the calls it receives.
#include <cstring>

namespace {
int registered = 0, subclassed = 0, unregistered = 0;
void* lastInstance = nullptr;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Ctl3dRegister(void* instance) {
    ++registered;
    lastInstance = instance;
    return 1;
}

__attribute__((visibility("default"))) int Ctl3dAutoSubclass(void* instance) {
    ++subclassed;
    lastInstance = instance;
    return 1;
}

__attribute__((visibility("default"))) int Ctl3dUnRegister(void* instance) {
    ++unregistered;
    lastInstance = instance;
    return 1;
}

__attribute__((visibility("default"))) int FakeCtl3dCalls(const char* function) {
    if (std::strcmp(function, "Ctl3dRegister") == 0) return registered;
    if (std::strcmp(function, "Ctl3dAutoSubclass") == 0) return subclassed;
    if (std::strcmp(function, "Ctl3dUnRegister") == 0) return unregistered;
    return -1;
}

__attribute__((visibility("default"))) void* FakeCtl3dLastInstance() { return lastInstance; }
}
