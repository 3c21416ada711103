#pragma once

// Win32 only and free of Qt, so that it builds with a bare MinGW compiler too.

#include <optional>
#include <string>
#include <string_view>

namespace trelva::devices {

// Where a raw job to the Windows spooler stopped, with the system's error code.
struct SpoolerFailure {
    enum class Step {
        Open,           // no installed printer of that name, or no access to it
        StartDocument,  // the spooler refused the job
        Write,          // the spooler stopped taking bytes; the job is deleted, not printed half
        EndDocument,    // the job did not close
    };
    Step step;
    unsigned long systemError;  // GetLastError() at the failure
};

// Sends bytes untouched (datatype RAW, no driver rendering) as one document of one page to the
// installed printer printerName; documentName is what the print queue shows. Blocks until the
// spooler has the whole job, which is not the printer having printed it.
std::optional<SpoolerFailure> sendRawToSpooler(const std::wstring& printerName,
                                               std::string_view bytes,
                                               const std::wstring& documentName);

// Why a write to a printer's device file (a port such as \\.\COM1, a USB printer's path)
// stopped, with the system's error code.
struct DeviceWriteFailure {
    enum class Kind {
        Open,      // no such device, or no access to it
        Write,     // the device refused the bytes
        TimedOut,  // the device stopped taking bytes; the pending write was cancelled
    };
    Kind kind;
    unsigned long systemError;
};

// Writes the bytes to an existing device file with overlapped I/O and gives up, cancelling the
// pending write, once timeoutMs have passed: a jammed printer never holds the calling thread
// (and so the program's exit) longer than that.
std::optional<DeviceWriteFailure> writeDeviceWithin(const std::wstring& path,
                                                    std::string_view bytes,
                                                    unsigned long timeoutMs);

}  // namespace trelva::devices
