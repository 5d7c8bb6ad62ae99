/*
 * Turns the way a transfer ended and its two byte counts into a verdict with a short reason. A
 * reported failure decides at once; a transfer reported as finished still has to match its
 * announced length, and passes unchecked when none was announced.
 */
#include "platform/downloads/download_outcome.h"

#include <cstdio>

namespace zl::gtk {

// Units step by 1024, so 1536 gives "1.5 KB". The unit is chosen before rounding, so 1048575 gives
// "1024.0 KB".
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
    // Too many bytes fail as well as too few: 1500 received of 1000 announced gives the second
    // wording.
    const char* what = transfer.received < *transfer.announced ? "连接中断" : "数据多于声明的长度";
    return {false, false,
            std::string(what) + "：收到 " + ByteCount(transfer.received) + "，应为 " + ByteCount(*transfer.announced)};
  }
  return {true, false, {}};
}

}  // namespace zl::gtk
