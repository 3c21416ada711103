/*
 * Sends raw bytes to a printer in two separate ways: through the Windows spooler as a RAW job, or
 * straight to a device path with a time limit. The spooler path nests printer, document and page,
 * each held by a small class whose destructor closes it, and the document must be ended or aborted
 * while the printer handle is still open. The device path uses overlapped writes, so that a device
 * that takes no data can be given up on. Both return nothing on success, or the step that failed
 * with the Windows error code.
 */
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
            // A null handle is how the caller learns that the opening failed.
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
        // DOC_INFO_1W holds plain mutable pointers, so the texts are copied into locals that live
        // until StartDocPrinterW has returned.
        std::wstring name = documentName;
        // RAW asks the spooler to pass the bytes on as they are, which printer command sequences
        // need.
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
        // Cleared before the call, so that the destructor does not end the document a second time
        // even when this attempt fails.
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

// Must be called right after the failed call, before another Windows call can replace the last
// error.
SpoolerFailure failedAt(SpoolerFailure::Step step) {
    return SpoolerFailure{step, GetLastError()};
}

// WritePrinter may take less than it was given; what is left goes again.
bool writeAll(HANDLE printer, std::string_view bytes) {
    while (!bytes.empty()) {
        // The size is a size_t while the call takes a DWORD, so a huge buffer goes in pieces of at
        // most INT_MAX bytes.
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

// A kernel handle closed on every path out.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : m_handle(handle) {}
    ~OwnedHandle() {
        // Windows has two values for no handle: CreateFileW fails with INVALID_HANDLE_VALUE,
        // CreateEventW with null. Both are checked so that one class serves both.
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
        }
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

DeviceWriteFailure deviceFailure(DeviceWriteFailure::Kind kind) {
    return DeviceWriteFailure{kind, GetLastError()};
}

}  // namespace

std::optional<DeviceWriteFailure> writeDeviceWithin(const std::wstring& path,
                                                    std::string_view bytes,
                                                    unsigned long timeoutMs) {
    // One deadline for the whole transfer, not for each chunk. GetTickCount64 counts from system
    // start, so a change of the wall clock does not move it.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // OPEN_EXISTING: a printer that is not plugged in must not become a regular file.
    const OwnedHandle device(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OVERLAPPED, nullptr));
    if (!device.valid()) {
        return deviceFailure(DeviceWriteFailure::Kind::Open);
    }
    // A manual-reset event that starts unsignalled; the loop resets it before each write, so an
    // earlier completion cannot be taken for the next.
    const OwnedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.valid()) {
        return deviceFailure(DeviceWriteFailure::Kind::Write);
    }
    unsigned long long written = 0;
    while (written < bytes.size()) {
        OVERLAPPED pending{};
        // The 64-bit position is split into two halves: at 5 GiB, 0x140000000, Offset is
        // 0x40000000 and OffsetHigh is 1.
        pending.Offset = DWORD(written & 0xFFFFFFFFULL);
        pending.OffsetHigh = DWORD(written >> 32);
        pending.hEvent = done.get();
        ResetEvent(done.get());
        const DWORD chunk = DWORD(std::min<unsigned long long>(bytes.size() - written, INT_MAX));
        DWORD count = 0;
        if (!WriteFile(device.get(), bytes.data() + written, chunk, &count, &pending)) {
            // ERROR_IO_PENDING only says that the write goes on in the background; other errors
            // are real failures.
            if (GetLastError() != ERROR_IO_PENDING) {
                return deviceFailure(DeviceWriteFailure::Kind::Write);
            }
            const ULONGLONG now = GetTickCount64();
            // Past the deadline the wait is 0, which still accepts a write that has just
            // completed. The cap matters because INFINITE is the largest DWORD: a timeout of that
            // size would otherwise wait without end.
            const DWORD left =
                now >= deadline ? 0 : DWORD(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
            if (WaitForSingleObject(done.get(), left) != WAIT_OBJECT_0) {
                const DeviceWriteFailure failure{DeviceWriteFailure::Kind::TimedOut, ERROR_TIMEOUT};
                // The system may still use the buffer until the cancelled write has settled.
                CancelIoEx(device.get(), &pending);
                // TRUE waits until the write has really ended. pending and the caller's bytes must
                // stay in place until then, since both may be gone once this function returns.
                GetOverlappedResult(device.get(), &pending, &count, TRUE);
                return failure;
            }
            if (!GetOverlappedResult(device.get(), &pending, &count, FALSE)) {
                return deviceFailure(DeviceWriteFailure::Kind::Write);
            }
        }
        // A write that succeeds but takes nothing is tried again from the same position until the
        // deadline.
        if (count == 0) {
            if (GetTickCount64() >= deadline) {
                return DeviceWriteFailure{DeviceWriteFailure::Kind::TimedOut, ERROR_TIMEOUT};
            }
            Sleep(10);  // no room yet: look again shortly
        }
        written += count;
    }
    return std::nullopt;
}

std::optional<SpoolerFailure> sendRawToSpooler(const std::wstring& printerName,
                                               std::string_view bytes,
                                               const std::wstring& documentName) {
    // Declared before the document, so it is destroyed after it, and EndDocPrinter still has an
    // open printer.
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
            // The error is saved before abort(), whose own Windows call could overwrite it.
            const SpoolerFailure failure = failedAt(SpoolerFailure::Step::Write);
            document.abort();
            return failure;
        }
    }
    // Ended explicitly because the destructor cannot report a failure, and a job that could not be
    // completed must not pass for a sent one.
    if (!document.end()) {
        return failedAt(SpoolerFailure::Step::EndDocument);
    }
    return std::nullopt;
}

}  // namespace trelva::devices
