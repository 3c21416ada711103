#include "EscPosCashDrawer.h"

namespace trelva::devices {

EscPosCashDrawer::EscPosCashDrawer(std::shared_ptr<PrinterLink> link, DrawerPulse pulse)
    : m_link(std::move(link)), m_pulse(pulse) {}

QCoro::Task<std::optional<QString>> EscPosCashDrawer::open() {
    // The link is shared with the printer and outlives the call: hold it for the wait.
    const std::shared_ptr<PrinterLink> link = m_link;
    const auto error = co_await link->send(drawerPulseBytes(m_pulse), PaperCheck::Skipped);
    if (!error) {
        co_return std::nullopt;
    }
    co_return printErrorCode(*error);
}

}  // namespace trelva::devices
