#pragma once
// Where screen readers listen: the accessibility bus, which GTK's bridge asks
// the session bus for while GTK starts. That question waits for the bus's
// launcher without a bound of its own but D-Bus's 25 s, and the window waits
// with it.

#include <chrono>

namespace zl::gtk {

// Asks the session bus for the accessibility bus's address on the calling
// thread, waiting at most `bound`, and hands the answer to GTK's bridge
// (AT_SPI_BUS_ADDRESS), which then asks nothing. Unanswered within the bound, the
// bridge is left out for this run (NO_AT_BRIDGE), with a line on standard error:
// it would have waited 25 s and then given up. Does nothing when either variable
// is set already or there is no session bus. It changes the environment: call it
// before any other thread starts.
void LearnAccessibilityBus(std::chrono::milliseconds bound);

}  // namespace zl::gtk
