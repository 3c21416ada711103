#pragma once

#include <QString>
#include <optional>

namespace trelva::app {

// What is fixed when the program is built.
struct BuildConfig {
    // Default base address of the back office until pairing stores another one.
    QString apiUrl;
    // Optional in-store server probed when the back office is unreachable.
    std::optional<QString> hubUrl;
    QString appVersion;
    // Shows the demonstration badge in the status bar; changes nothing else.
    bool mock = false;
    bool production = true;

    static BuildConfig fromBuild();
};

}  // namespace trelva::app
