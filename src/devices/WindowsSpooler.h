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

}  // namespace trelva::devices
