#include "WindowsSpooler.h"

// clang-format off
#include <windows.h>
#include <winspool.h>
// clang-format on

#include <algorithm>
#include <climits>

namespace trelva::devices {

namespace {

// Each open step of a job is undone on every path out, in reverse order.
class PrinterHandle {
public:
    explicit PrinterHandle(const std::wstring& name) {
        // OpenPrinterW takes a mutable name; the copy keeps the caller's string untouched.
        std::wstring mutableName = name;
        if (!OpenPrinterW(mutableName.data(), &m_handle, nullptr)) {
            m_handle = nullptr;
        }
    }
    ~PrinterHandle() {
        if (m_handle != nullptr) {
            ClosePrinter(m_handle);
        }
    }
    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;
    HANDLE handle() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

class SpooledDocument {
public:
    SpooledDocument(HANDLE printer, const std::wstring& documentName) : m_printer(printer) {
        std::wstring name = documentName;
        std::wstring datatype = L"RAW";
        DOC_INFO_1W info{};
        info.pDocName = name.data();
        info.pOutputFile = nullptr;
        info.pDatatype = datatype.data();
        m_started = StartDocPrinterW(m_printer, 1, reinterpret_cast<LPBYTE>(&info)) != 0;
    }
    ~SpooledDocument() {
        if (m_started) {
            EndDocPrinter(m_printer);
        }
    }
    SpooledDocument(const SpooledDocument&) = delete;
    SpooledDocument& operator=(const SpooledDocument&) = delete;
    bool started() const { return m_started; }
    // Ends the document now, so that its outcome is seen; the destructor then has nothing to do.
    bool end() {
        m_started = false;
        return EndDocPrinter(m_printer) != 0;
    }
    // Deletes the job, so that half a receipt is never printed.
    void abort() {
        m_started = false;
        AbortPrinter(m_printer);
    }

private:
    HANDLE m_printer;
    bool m_started = false;
};

class SpooledPage {
public:
    explicit SpooledPage(HANDLE printer) : m_printer(printer) {
        m_started = StartPagePrinter(m_printer) != 0;
    }
    ~SpooledPage() {
        if (m_started) {
            EndPagePrinter(m_printer);
        }
    }
    SpooledPage(const SpooledPage&) = delete;
    SpooledPage& operator=(const SpooledPage&) = delete;
    bool started() const { return m_started; }

private:
    HANDLE m_printer;
    bool m_started = false;
};

SpoolerFailure failedAt(SpoolerFailure::Step step) {
    return SpoolerFailure{step, GetLastError()};
}

// WritePrinter may take less than it was given; what is left goes again.
bool writeAll(HANDLE printer, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size(), INT_MAX));
        DWORD written = 0;
        // WritePrinter does not change the buffer, but takes it as a plain pointer.
        if (!WritePrinter(printer, const_cast<char*>(bytes.data()), chunk, &written) ||
            written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

std::optional<SpoolerFailure> sendRawToSpooler(const std::wstring& printerName,
                                               std::string_view bytes,
                                               const std::wstring& documentName) {
    const PrinterHandle printer(printerName);
    if (printer.handle() == nullptr) {
        return failedAt(SpoolerFailure::Step::Open);
    }
    SpooledDocument document(printer.handle(), documentName);
    if (!document.started()) {
        return failedAt(SpoolerFailure::Step::StartDocument);
    }
    {
        const SpooledPage page(printer.handle());
        if (!page.started() || !writeAll(printer.handle(), bytes)) {
            const SpoolerFailure failure = failedAt(SpoolerFailure::Step::Write);
            document.abort();
            return failure;
        }
    }
    if (!document.end()) {
        return failedAt(SpoolerFailure::Step::EndDocument);
    }
    return std::nullopt;
}

}  // namespace trelva::devices
