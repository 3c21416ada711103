#pragma once

#include <QString>
#include <optional>

#include "identity/DeviceRecord.h"
#include "identity/LoginResult.h"

namespace trelva::app {

// The terminal's top-level state. A phase value is never modified: every change makes a new
// one, so "the phase is still the one I started from" is a comparison of identities.
struct AppPhase {
    enum class Name { Booting, Unpaired, Login, Sale };
    enum class Notice { Revoked, NotRecognized };

    Name name = Name::Booting;
    // Only for Unpaired: why the terminal lost its pairing, when it did.
    std::optional<Notice> notice;
    // For Login and Sale: the terminal's identity.
    std::optional<identity::DeviceRecord> device;
    // Only for Sale: the operator's successful login.
    std::optional<identity::login::Success> session;

    static AppPhase booting() { return {}; }
    static AppPhase unpaired(std::optional<Notice> notice = std::nullopt) {
        return {Name::Unpaired, notice, std::nullopt, std::nullopt};
    }
    static AppPhase login(identity::DeviceRecord device) {
        return {Name::Login, std::nullopt, std::move(device), std::nullopt};
    }
    static AppPhase sale(identity::DeviceRecord device, identity::login::Success session) {
        return {Name::Sale, std::nullopt, std::move(device), std::move(session)};
    }
};

QString phaseNameText(AppPhase::Name name);
QString noticeText(AppPhase::Notice notice);

}  // namespace trelva::app
