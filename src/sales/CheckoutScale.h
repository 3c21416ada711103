#pragma once

#include <qcorotask.h>

#include <QtGlobal>

namespace trelva::sales {

// What a weighing came to.
struct ScaleWeighing {
    enum class Outcome {
        Weighed,    // a stable weight above zero, in grams
        Unstable,   // the scale answered, but never with a stable weight above zero in time
        Silent,     // no answer in time, or the scale's port does not open
        Cancelled,  // cancel() was called, or another weighing took the scale
    };
    Outcome outcome = Outcome::Silent;
    qint64 grams = 0;

    bool operator==(const ScaleWeighing&) const = default;
};

// The checkout scale beside the till, as the sale screen asks it for a weighed product's weight;
// the application makes one when a scale is configured.
class CheckoutScale {
public:
    virtual ~CheckoutScale() = default;
    // Asks the scale until it gives a stable weight above zero or its time is up; never blocks
    // the event loop. One weighing at a time: a new one ends the one before as Cancelled.
    virtual QCoro::Task<ScaleWeighing> weigh() = 0;
    // Ends the weighing under way (if any) as Cancelled.
    virtual void cancel() = 0;
};

}  // namespace trelva::sales
