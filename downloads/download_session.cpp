#include "downloads/download_session.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "downloads/download_names.h"
#include "downloads/download_outcome.h"
#include "downloads/download_rules.h"
#include "downloads/download_window.h"
#include "platform/gobject_ptr.h"
#include "downloads/head_request.h"
#include "downloads/partial_place.h"
#include "downloads/save_dialog.h"
#include "platform/diagnostic.h"

namespace zl::gtk {
namespace {

// The progress line is redrawn from a timer, never from the data signal: a
// label update per chunk would cost more than the chunk, and a burst's last
// chunk must still show within this.
constexpr guint kProgressEveryMs = 250;
// Quitting waits this long at most for WebKit to let go of cancelled downloads.
constexpr gint64 kCancelWaitUs = 2'000'000;
// What libsoup puts for each byte of a header that is not UTF-8: U+FFFD.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The body length the server announced, where received bytes can be held to
// it: a Content-Length framing without a content coding (decoded bytes would
// not match it).
std::optional<std::uint64_t> AnnouncedLength(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return std::nullopt;
  const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
  if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return std::nullopt;
  return static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
}

// The Content-Disposition as libsoup kept it, empty when the server sent none.
std::string DispositionOf(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return value ? HeaderBytes(value) : std::string();
}

class Session;
std::function<void()>& RunningChangedHook() {
  static auto* const hook = new std::function<void()>;
  return *hook;
}
void RunningChanged() {
  if (RunningChangedHook()) RunningChangedHook()();
}
// The sessions whose transfer runs, for the quit question and CancelAllDownloads.
std::vector<Session*>& Running() {
  static std::vector<Session*> running;
  return running;
}
// Every session, from its download's start until it has nothing left to show.
// Never destroyed itself: the program ends with sessions still held.
std::vector<std::unique_ptr<Session>>& Sessions() {
  static auto* const sessions = new std::vector<std::unique_ptr<Session>>;
  return *sessions;
}

class Session {
 public:
  Session(WebKitDownload* download, std::function<void()> retry)
      : download_(GObjectPtr<WebKitDownload>::Share(download)), retry_(std::move(retry)) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), this);
    g_signal_connect(download, "received-data", G_CALLBACK(OnReceivedData), this);
    g_signal_connect(download, "failed", G_CALLBACK(OnFailed), this);
    g_signal_connect(download, "finished", G_CALLBACK(OnFinished), this);
    Running().push_back(this);
  }
  ~Session() {
    StopTicking();
    g_signal_handlers_disconnect_by_data(download_.get(), this);
    LeaveRunning();
  }
  SessionState state() const { return state_; }

  void Cancel() {
    if (!state_.over) webkit_download_cancel(download_.get());
  }
  // Where the data waits; shared so that quitting can remove it after the
  // session has gone.
  const std::shared_ptr<PartialPlace>& place() const { return place_; }

 private:
  void LeaveRunning() {
    auto& running = Running();
    const std::size_t before = running.size();
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
    if (running.size() != before) RunningChanged();
  }

  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self) {
    auto* session = static_cast<Session*>(self);
    WebKitURIResponse* response = webkit_download_get_response(download);
    const std::string disposition = DispositionOf(response);
    const std::string fallback = suggested ? suggested : "";
    session->name_ = OfferedFileName(disposition, fallback);
    session->state_.naming = Naming::kAsking;  // from here the session stays until the dialog is answered
    if (disposition.find(kReplacement) == std::string::npos || !response) {
      session->AskWhereToSave();
      return TRUE;  // the destination follows when the dialog is answered
    }
    // The server's name was not UTF-8: its bytes come from the server once more.
    WebKitWebView* view = webkit_download_get_web_view(download);
    const char* agent = view ? webkit_settings_get_user_agent(webkit_web_view_get_settings(view)) : nullptr;
    FetchRawDisposition(webkit_uri_response_get_uri(response), agent ? agent : "",
                        [session, fallback](std::string bytes) {
                          if (session->state_.over) {  // failed or cancelled meanwhile: nothing to ask
                            session->state_.naming = Naming::kNotAsked;
                            session->ShowOutcome();
                            return;
                          }
                          if (!bytes.empty()) session->name_ = OfferedFileName(bytes, fallback);
                          session->AskWhereToSave();
                        });
    return TRUE;
  }

  void AskWhereToSave() {
    zl::gtk::AskWhereToSave({name_, [this](const std::string& path) { Answered(path); }});
  }

  void Answered(const std::string& path) {
    state_.naming = path.empty() ? Naming::kRefused : Naming::kChosen;
    if (path.empty()) {
      if (state_.over) {
        ReleaseIfDone();
      } else {
        webkit_download_cancel(download_.get());  // "finished" follows and lets go of the session
      }
      return;
    }
    if (state_.over) {  // failed while the dialog was open
      ShowOutcome();
      return;
    }
    path_ = path;
    // WebKit writes into a folder of the download's own: it puts an empty file
    // at the name it is given and writes beside it, and the chosen name is not
    // touched until the end.
    place_ = PartialPlace::Make(path, &place_error_);
    if (!place_) {
      webkit_download_cancel(download_.get());  // "finished" follows and shows why
      return;
    }
    webkit_download_set_allow_overwrite(download_.get(), FALSE);  // its folder is new: nothing there to replace
    webkit_download_set_destination(download_.get(), place_->data_path().c_str());
    OpenWindow(path);
    meter_ = ProgressMeter(g_get_monotonic_time());
    ticker_ = g_timeout_add(kProgressEveryMs, OnTick, this);
  }

  void OpenWindow(const std::string& path) {
    GCharPtr name(g_path_get_basename(path.c_str()));
    state_.window = WindowState::kOpen;
    window_ = DownloadWindow::Open(name.get(), {
                                                   [this] { Cancel(); },
                                                   retry_,
                                                   [this] {
                                                     window_ = nullptr;
                                                     state_.window = WindowState::kClosed;
                                                     ReleaseIfDone();
                                                   },
                                               });
  }

  static void OnReceivedData(WebKitDownload*, guint64, gpointer self) {
    static_cast<Session*>(self)->meter_.Data(g_get_monotonic_time());
  }

  static gboolean OnTick(gpointer self) {
    static_cast<Session*>(self)->ShowProgress();
    return G_SOURCE_CONTINUE;
  }

  void StopTicking() {
    if (ticker_) g_source_remove(std::exchange(ticker_, 0));
  }

  void ShowProgress() {
    if (!window_ || state_.over) return;
    const std::uint64_t received = webkit_download_get_received_data_length(download_.get());
    const std::uint64_t total = AnnouncedLength(webkit_download_get_response(download_.get())).value_or(0);
    const TransferProgress progress = meter_.Look(g_get_monotonic_time(), received, total);
    window_->Progress(received, progress.total, ProgressLine(progress), progress.stalled_seconds > 0);
  }

  static void OnFailed(WebKitDownload*, GError* error, gpointer self) {
    auto* session = static_cast<Session*>(self);
    session->error_ = error->message;
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
      session->end_ = TransferEnd::kCancelled;
    } else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) {
      session->end_ = TransferEnd::kDestination;
    } else {
      session->end_ = TransferEnd::kNetwork;
    }
  }

  static void OnFinished(WebKitDownload* download, gpointer self) {
    auto* session = static_cast<Session*>(self);
    session->state_.over = true;
    session->StopTicking();
    session->LeaveRunning();
    session->transfer_ = {session->end_, webkit_download_get_received_data_length(download),
                          AnnouncedLength(webkit_download_get_response(download)), session->error_};
    session->ShowOutcome();
  }

  void ShowOutcome() {
    if (!ShowsOutcome(state_)) {  // nothing to show, or not yet: the answer comes back here
      ReleaseIfDone();
      return;
    }
    Outcome outcome = JudgeTransfer(transfer_);
    std::string error;
    if (!place_error_.empty()) {
      outcome = {false, false, place_error_};
    } else if (outcome.complete && place_ && !place_->Commit(&error)) {
      outcome = {false, false, error};
    }
    if (place_) place_->Discard();  // after a rename, what WebKit may have left beside it
    if (!window_) OpenWindow(path_.empty() ? name_ : path_);
    if (outcome.complete) {
      window_->Done(path_, outcome.checked ? std::string() : UncheckedNote(transfer_.received));
    } else if (outcome.cancelled) {
      window_->Cancelled();
    } else {
      PrintDiagnostic("下载失败：" + outcome.reason + " (" + name_ + "; " +
                      (error_.empty() ? std::string("WebKit reported it finished") : error_) + ")");
      window_->Failed(outcome.reason);
    }
  }

  // Lets go of the session once the transfer is over, no dialog waits for an
  // answer, and the window has been closed (or never opened, the name refused).
  // Nothing of the session may be touched after this.
  void ReleaseIfDone() {
    if (!MayRelease(state_)) return;
    auto& sessions = Sessions();
    const auto self =
        std::find_if(sessions.begin(), sessions.end(), [this](const auto& held) { return held.get() == this; });
    if (self == sessions.end()) return;
    std::unique_ptr<Session> ending = std::move(*self);
    sessions.erase(self);
  }

  GObjectPtr<WebKitDownload> download_;
  std::function<void()> retry_;
  DownloadWindow* window_ = nullptr;
  std::string name_;
  std::string path_;
  std::shared_ptr<PartialPlace> place_;
  std::string place_error_;  // why no place could be made for the data
  std::string error_;
  TransferEnd end_ = TransferEnd::kFinished;
  Transfer transfer_;
  ProgressMeter meter_{0};
  guint ticker_ = 0;
  SessionState state_;
};

}  // namespace

void BeginDownloadSession(WebKitDownload* download, std::function<void()> retry) {
  Sessions().push_back(std::make_unique<Session>(download, std::move(retry)));
}

void WhenDownloadsInProgressChange(std::function<void()> changed) { RunningChangedHook() = std::move(changed); }

int DownloadsInProgress() { return static_cast<int>(Running().size()); }

void CancelAllDownloads() {
  std::vector<std::shared_ptr<PartialPlace>> places;
  const std::vector<Session*> running = Running();
  for (Session* session : running) {
    if (session->place()) places.push_back(session->place());
  }
  for (Session* session : running) session->Cancel();
  // WebKit ends a cancelled download in its network process and tells us
  // afterwards; until then it may still write.
  const gint64 deadline = g_get_monotonic_time() + kCancelWaitUs;
  const guint wake = g_timeout_add(
      50, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!Running().empty() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
  for (const auto& place : places) place->Discard();
}

}  // namespace zl::gtk
