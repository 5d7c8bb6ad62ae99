#pragma once
// Word from the system that the network changed: an interface came up, an
// address or a route changed. The program's own is GIO's network monitor; tests
// give their own.

#include <chrono>
#include <memory>

namespace zl {

class NetworkMonitor {
 public:
  virtual ~NetworkMonitor() = default;
  // Waits on the calling thread up to `timeout`: true as soon as the network
  // changes, false when the time ran out. A change while nobody waited ends
  // the next wait at once. Call it from one thread only, the one that opened it.
  virtual bool WaitForChange(std::chrono::milliseconds timeout) = 0;
};

// GIO's network monitor, watched from the calling thread; null when GIO has none.
std::unique_ptr<NetworkMonitor> OpenGioNetworkMonitor();

}  // namespace zl
