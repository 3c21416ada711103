#pragma once

#include <memory>

#include "cash/CashDrawer.h"
#include "devices/EscPosWriter.h"
#include "devices/PrinterLink.h"

namespace trelva::devices {

// The drawer on the receipt printer's drawer port: each opening is the pulse (ESC p) sent as a
// job of its own over the printer's shared link, without the paper check.
class EscPosCashDrawer final : public cash::CashDrawer {
public:
    EscPosCashDrawer(std::shared_ptr<PrinterLink> link, DrawerPulse pulse);
    QCoro::Task<std::optional<QString>> open() override;

private:
    std::shared_ptr<PrinterLink> m_link;
    DrawerPulse m_pulse;
};

}  // namespace trelva::devices
