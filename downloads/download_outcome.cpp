/*
 * Turns the bare figures of a transfer into a verdict and into the Chinese text shown for it.
 * JudgeTransfer weighs how a transfer ended against the announced length, while ProgressLine words
 * one still running; both, like UncheckedNote, format sizes through ByteCount. RefusedStep stands
 * apart and judges one step by its scheme. Nothing here keeps state between calls.
 */
#include "downloads/download_outcome.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zl::gtk {

// Units step by 1024, so 1536 bytes give "1.5 KB".
std::string ByteCount(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  } else if (bytes < 1024ull * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
  }
  return text;
}

Outcome JudgeTransfer(const Transfer& transfer) {
  switch (transfer.end) {
    case TransferEnd::kCancelled:
      return {false, true, "已取消"};
    case TransferEnd::kDestination:
      return {false, false, "无法写入文件"};
    case TransferEnd::kNetwork:
      // The counts appear only when they show a shortfall; without an announced length, or with
      // all of it received, the plain words follow.
      if (transfer.announced && transfer.received < *transfer.announced) {
        return {false, false,
                "连接中断：收到 " + ByteCount(transfer.received) + "，应为 " + ByteCount(*transfer.announced)};
      }
      return {false, false, "连接中断"};
    case TransferEnd::kFinished:
      break;
  }
  // WebKit calls a body cut short "finished" when the connection closes
  // cleanly, so the announced length is the one check left.
  if (transfer.announced && transfer.received != *transfer.announced) {
    const char* what = transfer.received < *transfer.announced ? "连接中断" : "数据多于声明的长度";
    return {false, false,
            std::string(what) + "：收到 " + ByteCount(transfer.received) + "，应为 " + ByteCount(*transfer.announced)};
  }
  // Reached with no announced length or an exactly matching one, so having a length here means it
  // was met.
  return {true, false, {}, transfer.announced.has_value()};
}

std::string RefusedStep(const std::string& scheme, bool was_secure, bool redirect) {
  // about:blank, and what a page's script builds for its download.
  if (scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "https") return {};
  if (scheme != "http") return redirect ? "被重定向到不允许的地址" : "页面转向不允许的地址";
  if (was_secure) return redirect ? "从 https 被重定向到不加密的 http，已拒绝" : "从 https 转向不加密的 http，已拒绝";
  return {};
}

std::string UncheckedNote(std::uint64_t received) {
  return "收到 " + ByteCount(received) + "；服务器没有告知文件大小，无法核对文件是否完整";
}

namespace {

// Rounds up at each unit: 61 seconds read as 2 minutes, 3601 as 2 hours.
std::string TimeLeft(double seconds) {
  const auto whole = static_cast<long long>(std::ceil(seconds));
  if (whole < 60) return "还剩 " + std::to_string(std::max(whole, 1LL)) + " 秒";
  if (whole < 3600) return "还剩 " + std::to_string((whole + 59) / 60) + " 分钟";
  return "还剩 " + std::to_string((whole + 3599) / 3600) + " 小时";
}

}  // namespace

std::string ProgressLine(const TransferProgress& progress) {
  std::string line = ByteCount(progress.received);
  if (progress.total > 0) line += " / " + ByteCount(progress.total);
  constexpr char kDot[] = " • ";
  // A stall ends the line here, so no speed or time left stands beside it.
  if (progress.stalled_seconds > 0) {
    return line + kDot + "已停滞：" + std::to_string(progress.stalled_seconds) + " 秒没有收到数据";
  }
  if (progress.bytes_per_second < 0) return line;
  line += kDot + ByteCount(static_cast<std::uint64_t>(progress.bytes_per_second)) + "/s";
  // The first test keeps the unsigned subtraction from wrapping and skips an unannounced total
  // (0); the second keeps zero out of the division.
  if (progress.total > progress.received && progress.bytes_per_second > 0) {
    line += kDot + TimeLeft(static_cast<double>(progress.total - progress.received) / progress.bytes_per_second);
  }
  return line;
}

}  // namespace zl::gtk
