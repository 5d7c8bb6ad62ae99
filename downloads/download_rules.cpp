/*
 * Answers questions about a session from the state handed in, and does the timekeeping for a page
 * and a progress line. PageClock takes paused time off the elapsed time, and ProgressMeter derives
 * speed and stalls from successive looks; each object needs its times from one clock that does not
 * run backwards.
 */
#include "downloads/download_rules.h"

namespace zl::gtk {

bool TransferRuns(const SessionState& state) { return !state.over; }

bool ShowsOutcome(const SessionState& state) {
  return state.naming != Naming::kAsking && state.naming != Naming::kRefused;
}

bool MayRelease(const SessionState& state) {
  const bool shown =
      state.window == WindowState::kClosed || (state.naming == Naming::kRefused && state.window == WindowState::kNone);
  return state.over && state.naming != Naming::kAsking && shown;
}

CloseAction OnWindowClose(const SessionState& state) {
  return TransferRuns(state) ? CloseAction::kAsk : CloseAction::kClose;
}

std::optional<std::string> QuitQuestionDetail(int running) {
  if (running <= 0) return std::nullopt;
  return (running == 1 ? std::string("有一个下载正在进行。") : "有 " + std::to_string(running) + " 个下载正在进行。") +
         "退出会取消下载，已收到的数据将被删除。";
}

void PageClock::Pause(std::int64_t now_us) {
  if (pauses_++ == 0) paused_at_us_ = now_us;
}

void PageClock::Resume(std::int64_t now_us) {
  // With two pauses open, the first Resume only lowers the count; with none open, it does nothing.
  if (pauses_ == 0 || --pauses_ > 0) return;
  paused_for_us_ += now_us - paused_at_us_;
  paused_at_us_ = -1;
}

std::optional<std::int64_t> PageClock::LeftUs(std::int64_t now_us) const {
  if (paused()) return std::nullopt;
  const std::int64_t left = kPageWaitUs - (now_us - started_us_ - paused_for_us_);
  return left > 0 ? left : 0;
}

TransferProgress ProgressMeter::Look(std::int64_t now_us, std::uint64_t received, std::uint64_t total) {
  // Once looks reach back 3 s, the front is the newest sample at least that old: looks at 0, 1, 2,
  // 3 and 4 s leave 1 s in front.
  samples_.push_back({now_us, received});
  while (samples_.size() > 2 && now_us - samples_[1].at_us >= kSpeedWindowUs) samples_.pop_front();
  TransferProgress progress;
  progress.received = received;
  progress.total = total;
  const std::int64_t span = now_us - samples_.front().at_us;
  // Below half a second the speed stays at -1, not known yet.
  if (span >= kSpeedWindowUs / 6) {
    progress.bytes_per_second =
        static_cast<double>(received - samples_.front().received) * 1e6 / static_cast<double>(span);
  }
  if (now_us - last_data_us_ >= kStalledAfterUs) progress.stalled_seconds = (now_us - last_data_us_) / 1'000'000;
  return progress;
}

}  // namespace zl::gtk
