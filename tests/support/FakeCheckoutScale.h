#pragma once

#include <QObject>

#include "sales/CheckoutScale.h"

namespace trelva::testing {

// A checkout scale whose weighings end when the test answers them (or cancel() does).
class FakeCheckoutScale final : public QObject, public sales::CheckoutScale {
    Q_OBJECT

public:
    QCoro::Task<sales::ScaleWeighing> weigh() override;
    void cancel() override;
    // Ends the weighing under way with this outcome.
    void answer(sales::ScaleWeighing weighing);

    int asked() const { return m_asked; }
    bool waiting() const { return m_waiting; }

Q_SIGNALS:
    void answered();

private:
    int m_asked = 0;
    bool m_waiting = false;
    sales::ScaleWeighing m_answer;
};

}  // namespace trelva::testing
