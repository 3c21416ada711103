#pragma once

#include <QString>
#include <optional>

namespace trelva::app {

// The terminal's top-level state. A phase value is never modified: every change makes a new
// one, so "the phase is still the one I started from" is a comparison of identities.
struct AppPhase {
    enum class Name { Booting, Unpaired, Login, Sale };
    enum class Notice { Revoked, NotRecognized };

    Name name = Name::Booting;
    // Only for Unpaired: why the terminal lost its pairing, when it did.
    std::optional<Notice> notice;

    static AppPhase booting() { return {}; }
    static AppPhase unpaired(std::optional<Notice> notice = std::nullopt) {
        return {Name::Unpaired, notice};
    }
};

QString phaseNameText(AppPhase::Name name);
QString noticeText(AppPhase::Notice notice);

}  // namespace trelva::app
