/*
 * Carries one download from the question of where to save it to the closing of its window.
 * WebKit's signals and the dialog's answer drive one self-owned object through a few flags. An
 * answer sets the destination and opens the window; data then moves the progress line, a failure
 * is only noted, and the end of the transfer is judged and shown. The transfer can end while the
 * dialog is still open, so whichever of the two comes last brings up the outcome or frees the
 * object.
 */
#include "platform/downloads/download_session.h"

#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/downloads/download_outcome.h"
#include "platform/downloads/download_window.h"
#include "platform/gobject_ptr.h"
#include "platform/downloads/save_dialog.h"
#include "platform/diagnostic.h"

namespace zl::gtk {
namespace {

constexpr gint64 kProgressEveryUs = 100'000;  // a label update per chunk would cost more than the chunk

// The body length the server announced, where received bytes can be held to
// it: a Content-Length framing without a content coding (decoded bytes would
// not match it).
std::optional<std::uint64_t> AnnouncedLength(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return std::nullopt;
  const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
  // A coding of "identity" leaves the body as it is, so its length still holds; "gzip" gives no
  // length.
  if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return std::nullopt;
  return static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
}

class Session {
 public:
  Session(WebKitDownload* download, std::function<void()> retry)
      : download_(GObjectPtr<WebKitDownload>::Share(download)), retry_(std::move(retry)) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), this);
    g_signal_connect(download, "created-destination", G_CALLBACK(OnCreatedDestination), this);
    g_signal_connect(download, "received-data", G_CALLBACK(OnReceivedData), this);
    g_signal_connect(download, "failed", G_CALLBACK(OnFailed), this);
    g_signal_connect(download, "finished", G_CALLBACK(OnFinished), this);
  }
  // The handlers hold a bare pointer to this object and the download may outlive it, so they are
  // cut before the members go.
  ~Session() { g_signal_handlers_disconnect_by_data(download_.get(), this); }

 private:
  static gboolean OnDecideDestination(WebKitDownload*, gchar* suggested, gpointer self) {
    auto* session = static_cast<Session*>(self);
    session->name_ = suggested && *suggested ? suggested : "download";
    // Set before the dialog opens, so that an answer given within the call is not overwritten.
    // While it is set, ReleaseIfDone keeps the session that the callback points to.
    session->asking_ = true;
    AskWhereToSave({session->name_, [session](const std::string& path) { session->Answered(path); }});
    return TRUE;  // the destination follows when the dialog is answered
  }

  void Answered(const std::string& path) {
    asking_ = false;
    if (path.empty()) {
      refused_ = true;
      if (over_) {
        // The transfer's last signal has already come, so no later one would free the session.
        ReleaseIfDone();
      } else {
        webkit_download_cancel(download_.get());  // "finished" follows and lets go of the session
      }
      return;
    }
    if (over_) {  // failed while the dialog was open
      // path_ is still empty here, so no file is removed and the window takes the suggested name.
      ShowOutcome();
      return;
    }
    path_ = path;
    // The dialog has asked about an existing file already.
    webkit_download_set_allow_overwrite(download_.get(), TRUE);
    webkit_download_set_destination(download_.get(), path.c_str());
    OpenWindow(path);
  }

  void OpenWindow(const std::string& path) {
    GCharPtr name(g_path_get_basename(path.c_str()));
    window_ = DownloadWindow::Open(name.get(), {
                                                   [this] {
                                                     if (!over_) webkit_download_cancel(download_.get());
                                                   },
                                                   retry_,
                                                   [this] {
                                                     window_ = nullptr;
                                                     window_closed_ = true;
                                                     // May delete the session, so it stays last, after
                                                     // both fields it depends on are set.
                                                     ReleaseIfDone();
                                                   },
                                               });
  }

  static void OnCreatedDestination(WebKitDownload*, gchar*, gpointer self) {
    // Shows that this download made the file; without it, a failure leaves an existing file of the
    // chosen name alone.
    static_cast<Session*>(self)->created_ = true;
  }

  static void OnReceivedData(WebKitDownload* download, guint64, gpointer self) {
    auto* session = static_cast<Session*>(self);
    const gint64 now = g_get_monotonic_time();
    // A chunk 40 ms after the last update is skipped, one 120 ms after it is shown. Skipping loses
    // no bytes from the display, since each update reads the running total.
    if (!session->window_ || now - session->last_progress_us_ < kProgressEveryUs) return;
    session->last_progress_us_ = now;
    auto announced = AnnouncedLength(webkit_download_get_response(download));
    session->window_->Progress(webkit_download_get_received_data_length(download), announced.value_or(0));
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
    session->over_ = true;
    // Kept in a field because an open dialog puts the verdict off until Answered runs.
    session->transfer_ = {session->end_, webkit_download_get_received_data_length(download),
                          AnnouncedLength(webkit_download_get_response(download)), session->error_};
    session->ShowOutcome();
  }

  void ShowOutcome() {
    if (refused_ || asking_) {  // nothing to show, or not yet: the answer comes back here
      ReleaseIfDone();
      return;
    }
    const Outcome outcome = JudgeTransfer(transfer_);
    // Cancelling counts as incomplete too, so it also removes the partial file.
    if (!outcome.complete && created_ && !path_.empty()) {
      // The chosen name must not hold a broken file.
      if (g_remove(path_.c_str()) != 0 && errno != ENOENT) {
        PrintDiagnostic("the partial file " + path_ + " cannot be removed");
      }
    }
    // There is no window when the transfer ended before the dialog was answered, or when it was
    // closed during the transfer; one opens now for the result.
    if (!window_) OpenWindow(path_.empty() ? name_ : path_);
    if (outcome.complete) {
      window_->Done(path_);
    } else if (outcome.cancelled) {
      window_->Cancelled();
    } else {
      PrintDiagnostic("下载失败：" + outcome.reason + " (" + name_ + "; " +
                      (error_.empty() ? std::string("WebKit reported it finished") : error_) + ")");
      window_->Failed(outcome.reason);
    }
  }

  void ReleaseIfDone() {
    // A refusal opens no window, so there is no closing to wait for. Callers must not touch the
    // session afterwards.
    if (over_ && !asking_ && (window_closed_ || (refused_ && !window_))) delete this;
  }

  GObjectPtr<WebKitDownload> download_;
  std::function<void()> retry_;
  DownloadWindow* window_ = nullptr;
  std::string name_;
  std::string path_;
  std::string error_;
  TransferEnd end_ = TransferEnd::kFinished;
  Transfer transfer_;
  gint64 last_progress_us_ = 0;
  bool asking_ = false;
  bool refused_ = false;
  bool created_ = false;
  bool over_ = false;
  bool window_closed_ = false;
};

}  // namespace

// Call this before WebKit asks for a destination, or the handlers are connected too late to
// answer.
void BeginDownloadSession(WebKitDownload* download, std::function<void()> retry) {
  new Session(download, std::move(retry));  // owns itself until its window closes
}

}  // namespace zl::gtk
