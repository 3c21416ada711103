// A Windows console program over the spooler function, built with MinGW by CTest to prove that
// it compiles and links against the real winspool import library. On Windows it also sends a
// test line: WindowsSpoolerCheck.exe "printer name".

#include <cstdio>
#include <string_view>

#include "devices/WindowsSpooler.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: WindowsSpoolerCheck PRINTER-NAME\n", stderr);
        return 2;
    }
    constexpr std::string_view kLine = "\x1B@TrelvaPdv\n\n\n\x1DV\x42\x03";
    const auto failure = trelva::devices::sendRawToSpooler(argv[1], kLine, L"TrelvaPdv");
    if (failure) {
        std::fprintf(stderr, "failed at step %d, system error %lu\n", int(failure->step),
                     failure->systemError);
        return 1;
    }
    return 0;
}
