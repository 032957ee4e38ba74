// Prints the manual page built from the option table; the build's man-page
// target writes it to docs/vortelle.1, and a test keeps the two equal.
#include <cstdio>

#include "app/command_line.h"

int main() {
    const std::string page = vortelle::app::ManPage();
    return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
