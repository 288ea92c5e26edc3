#pragma once
// The DICOM sender of the acquisition program: it runs for the whole run (the control
// window or the headless acquisitions) on a thread of its own and sends what the queue
// holds: the files this program and OrvaneRbld (which only writes and queues them, and
// ends) have queued, and whatever an earlier run left queued. When the run is over, its
// end waits a bounded time for the queue to be sent; whatever the PACS does not take
// then (it is down, or refuses) stays queued for the next start.
#include "program/startup.h"

#include <chrono>

namespace orvane {

// How long the end of a run waits at most for the queue to be sent.
inline constexpr std::chrono::milliseconds kDicomDrainLimit{20000};

// The same hooks with the run wrapped: the sender starts before the run and, once the
// run has returned, drains (at most kDicomDrainLimit) and stops. Hooks without a run
// are returned as they are.
StartupHooks WithDicomSender(StartupHooks hooks);

} // namespace orvane
