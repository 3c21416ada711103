/*
 * Suspends weigh() until answer() emits answered(); cancel() answers only while a weighing is
 * waiting, and otherwise does nothing.
 */
#include "FakeCheckoutScale.h"

#include "core/NextSignal.h"

namespace trelva::testing {

QCoro::Task<sales::ScaleWeighing> FakeCheckoutScale::weigh() {
    ++m_asked;
    m_waiting = true;
    co_await core::nextSignal(this, &FakeCheckoutScale::answered);
    co_return m_answer;
}

void FakeCheckoutScale::cancel() {
    if (m_waiting) {
        answer({.outcome = sales::ScaleWeighing::Outcome::Cancelled});
    }
}

void FakeCheckoutScale::answer(sales::ScaleWeighing weighing) {
    m_waiting = false;
    // Set before the signal because the resumed weigh() returns it.
    m_answer = weighing;
    Q_EMIT answered();
}

}  // namespace trelva::testing
