#pragma once
// The rules of a download session and of its page, as plain data: where a
// session stands, when it may be freed, what its window and the quit question
// show, how long a page may go without starting its download, and what the
// progress line says. Time comes in as microseconds of a monotonic clock, so
// that tests play the clock. The WebKit module holds the state and hands its
// signals to these; it decides nothing itself.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "downloads/download_outcome.h"

namespace zl::gtk {

// --- A session --------------------------------------------------------------

// Where the choice of a name stands.
enum class Naming { kNotAsked, kAsking, kChosen, kRefused };
// The download window: not opened yet, open, or closed by the user.
enum class WindowState { kNone, kOpen, kClosed };

struct SessionState {
  Naming naming = Naming::kNotAsked;
  WindowState window = WindowState::kNone;
  bool over = false;  // WebKit has said "finished", after a failure too
};

// Whether the transfer still runs, for the quit question.
bool TransferRuns(const SessionState& state);
// Whether the session has something to show for its end now: not while the
// save dialog waits (its answer comes back for it), not when the name was refused.
bool ShowsOutcome(const SessionState& state);
// Whether the session may be freed: the transfer is over, no dialog waits for
// an answer, and its window has been closed (or never opened, the name refused).
bool MayRelease(const SessionState& state);

// What closing a download's window does (its close button, Alt+F4 or Esc):
// a running download is asked about first, as quitting is.
enum class CloseAction { kClose, kAsk };
CloseAction OnWindowClose(const SessionState& state);

// The quit question's words under its title for this many running downloads;
// none when nothing runs: then no question is asked, and an open one goes.
std::optional<std::string> QuitQuestionDetail(int running);

// --- A page -----------------------------------------------------------------

// A page gets this long to start its download ("your download starts in 5 s"
// pages included); after that it is stopped.
constexpr std::int64_t kPageWaitUs = 30'000'000;

// The page's clock: it runs from the click, and stops while a login dialog
// asks the user (a proxy or a server wants a login), which may take longer
// than the page is given.
class PageClock {
 public:
  explicit PageClock(std::int64_t now_us) : started_us_(now_us) {}
  void Pause(std::int64_t now_us);
  void Resume(std::int64_t now_us);
  bool paused() const { return paused_at_us_ >= 0; }
  // How long the page has left; none while paused.
  std::optional<std::int64_t> LeftUs(std::int64_t now_us) const;

 private:
  std::int64_t started_us_;
  std::int64_t paused_at_us_ = -1;
  std::int64_t paused_for_us_ = 0;
  int pauses_ = 0;  // login dialogs open at once
};

// --- Progress ---------------------------------------------------------------

// The speed is what arrived over this last stretch.
constexpr std::int64_t kSpeedWindowUs = 3'000'000;
// No data for this long: the line says the transfer has stalled.
constexpr std::int64_t kStalledAfterUs = 5'000'000;

// What the progress line shows, from the data's arrival and regular looks.
class ProgressMeter {
 public:
  explicit ProgressMeter(std::int64_t now_us) : last_data_us_(now_us) {}
  // Data arrived.
  void Data(std::int64_t now_us) { last_data_us_ = now_us; }
  // A look at `received` of `total` bytes (0: not announced).
  TransferProgress Look(std::int64_t now_us, std::uint64_t received, std::uint64_t total);

 private:
  struct Sample {
    std::int64_t at_us;
    std::uint64_t received;
  };
  std::deque<Sample> samples_;
  std::int64_t last_data_us_;
};

}  // namespace zl::gtk
