#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace trelva::fuzzing {

// The fuzzer's input as a byte array, without a copy.
inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                   static_cast<qsizetype>(size));
}

// A broken property of a decoder: reported, then the run stops like on a crash, so that the
// fuzzer keeps the input.
[[noreturn]] inline void violated(const char* what, const QByteArray& detail = {}) {
    std::fprintf(stderr, "property violated: %s\n%s\n", what, detail.constData());
    std::abort();
}

inline void require(bool holds, const char* what, const QByteArray& detail = {}) {
    if (!holds) {
        violated(what, detail);
    }
}

// The Qt application of targets whose code awaits: made once, before the first input.
inline void startApplication() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

}  // namespace trelva::fuzzing
