// Where the windows let pending events run during their own work: before each
// catalogue request of a lookup on the GUI thread (passed as its EventPoint)
// and between the rows of a batch run. Clicks and typing queued meanwhile run
// here, so other handlers run only at these points, in their specified order.
#pragma once

#include <QCoreApplication>

namespace vellora {

inline void let_pending_events_run() {
    QCoreApplication::processEvents();
}

} // namespace vellora
