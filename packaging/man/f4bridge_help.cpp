// f4bridge's --help and --version texts on Linux, for its manual page: help2man reads them here,
// where the Windows program itself would need Wine. Built from the same option table, so the page
// says what f4bridge.exe prints.
#include "bridge/options.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::puts("f4bridge " SUITE_VERSION);
        return 0;
    }
    std::fputs(bridge::usageText().c_str(), stdout);
    return 0;
}
