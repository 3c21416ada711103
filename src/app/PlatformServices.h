#pragma once

#include <stdexcept>

namespace trelva::app {

// The environment check failed: a production build without a working OS credential vault.
class UnsupportedEnvironmentError : public std::runtime_error {
public:
    UnsupportedEnvironmentError() : std::runtime_error("unsupported_environment") {}
};

// The terminal may run when it is not a production build, or when the OS vault works.
constexpr bool isSupportedEnvironment(bool production, bool desktop) {
    return !production || desktop;
}

// The services that depend on where the terminal runs. Storage and the network monitor join
// this record as they are built.
struct PlatformServices {
    enum class Kind { Desktop, Web };
    // Informational: with the OS vault (desktop) or with the encrypted-file store (web).
    Kind kind = Kind::Web;
};

struct PlatformOptions {
    bool production = true;
    // Whether the OS credential vault answered.
    bool desktop = false;
};

// Throws UnsupportedEnvironmentError when the environment is not supported.
PlatformServices createPlatformServices(const PlatformOptions& options);

}  // namespace trelva::app
