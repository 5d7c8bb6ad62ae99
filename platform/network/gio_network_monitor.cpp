#include <gio/gio.h>

#include "platform/network/network_monitor.h"

namespace zl {
namespace {

// The monitor delivers its signal in the main context it was first asked for
// in: a context of this thread's own, iterated only while it waits, so that
// neither the user-interface thread nor its loop is involved.
class GioNetworkMonitor final : public NetworkMonitor {
 public:
  GioNetworkMonitor() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    monitor_ = g_network_monitor_get_default();
    g_main_context_pop_thread_default(context_);
    if (monitor_ != nullptr) handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(OnChanged), this);
  }
  // The context stays: the process-wide monitor keeps its watch attached to it.
  ~GioNetworkMonitor() override {
    if (handler_ != 0) g_signal_handler_disconnect(monitor_, handler_);
  }
  GioNetworkMonitor(const GioNetworkMonitor&) = delete;
  GioNetworkMonitor& operator=(const GioNetworkMonitor&) = delete;

  bool usable() const { return handler_ != 0; }

  bool WaitForChange(std::chrono::milliseconds timeout) override {
    bool timed_out = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<long long>(0, timeout.count())));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    g_source_attach(timer, context_);
    while (!changed_ && !timed_out) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    const bool changed = changed_;
    changed_ = false;
    return changed;
  }

 private:
  static void OnChanged(GNetworkMonitor*, gboolean, gpointer self) {
    static_cast<GioNetworkMonitor*>(self)->changed_ = true;
  }

  GMainContext* context_;
  GNetworkMonitor* monitor_ = nullptr;
  gulong handler_ = 0;
  bool changed_ = false;
};

}  // namespace

std::unique_ptr<NetworkMonitor> OpenGioNetworkMonitor() {
  auto monitor = std::make_unique<GioNetworkMonitor>();
  if (!monitor->usable()) return nullptr;
  return monitor;
}

}  // namespace zl
