// What a batch run reads from the window that opened it: the exchange rates
// and the formulas in use at the moment each row is priced. MainWindow
// provides them; the batch window holds only this view of it.
#pragma once

#include "pricing/price_variables.h"

#include <string>

namespace vellora {

// The formulas in use: what the two formula boxes hold.
struct CurrentFormulas {
    std::string cost;
    std::string sale;
};

class PriceInputs {
public:
    // The four exchange-rate boxes.
    virtual RateTexts rates() const = 0;
    // The cost and sale formula boxes.
    virtual CurrentFormulas formulas() const = 0;

protected:
    ~PriceInputs() = default;
};

} // namespace vellora
