// Times a download from the click to the save prompt, and samples the memory
// of this process and of WebKit's helper processes until the download is over.
//
//   download_probe program URL SAVE_DIR COUNT   the browser module, as the program
//                                               uses it; COUNT downloads in a row
//   download_probe floor URL SAVE_DIR           a bare WebKitWebView's first download
//
// Prints "prompt_ms <n> <ms>" for each download (for the program, then
// "done_ms <n> <ms>" from the click to "下载完成"; for the floor, to its
// decide-destination; then "chooser_ms 1 <ms>" to a bare file chooser shown
// there, as the program's save prompt is one), then "peak_kib self|network|web
// <KiB>" and "seconds <s>" for the whole run. The save prompt is answered with a
// file in SAVE_DIR, removed once the download is over.

#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/browser_loader.h"

namespace {

struct Peaks {
  long self = 0, network = 0, web = 0;
};

// The whole of a /proc file, or nothing when its process has ended meanwhile:
// processes come and go while the probe reads.
std::optional<std::string> ReadProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  if (got < 0) return std::nullopt;
  return text;
}

long RssKib(long pid) {
  const auto status = ReadProcFile("/proc/" + std::to_string(pid) + "/status");
  if (!status) return 0;
  const auto at = status->find("\nVmRSS:");
  return at == std::string::npos ? 0 : std::atol(status->c_str() + at + 7);
}

struct Process {
  long pid, parent;
  std::string name;
};

// Every process with its parent and its name, from /proc/PID/stat; one that
// ends while it is read is left out.
std::vector<Process> Processes() {
  std::vector<Process> all;
  DIR* proc = opendir("/proc");
  if (!proc) return all;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const auto stat = ReadProcFile(std::string("/proc/") + entry->d_name + "/stat");
    // "pid (name) state parent ...": the name may hold spaces and parentheses.
    const auto open_at = stat ? stat->find('(') : std::string::npos;
    const auto close_at = stat ? stat->rfind(')') : std::string::npos;
    if (open_at == std::string::npos || close_at == std::string::npos || close_at < open_at) continue;
    char state;
    long parent = 0;
    if (std::sscanf(stat->c_str() + close_at + 1, " %c %ld", &state, &parent) != 2) continue;
    all.push_back({std::atol(entry->d_name), parent, stat->substr(open_at + 1, close_at - open_at - 1)});
  }
  closedir(proc);
  return all;
}

// The processes started by this one, and by those in turn (WebKit may put a
// sandbox launcher between), found by walking parents; not every process on
// the machine whose name looks like WebKit's.
std::vector<Process> Descendants(long root) {
  const std::vector<Process> all = Processes();
  std::vector<Process> found;
  std::vector<long> parents{root};
  while (!parents.empty()) {
    const long parent = parents.back();
    parents.pop_back();
    for (const Process& process : all) {
      if (process.parent != parent) continue;
      found.push_back(process);
      parents.push_back(process.pid);
    }
  }
  return found;
}

// This process and its helpers by name; WebKit names its helpers' main
// threads after the process kind.
void Sample(Peaks& peaks) {
  peaks.self = std::max(peaks.self, RssKib(getpid()));
  for (const Process& helper : Descendants(getpid())) {
    const long rss = RssKib(helper.pid);
    if (helper.name.find("Network") != std::string::npos) peaks.network = std::max(peaks.network, rss);
    if (helper.name.find("WebProc") != std::string::npos) peaks.web = std::max(peaks.web, rss);
  }
}

gint64 Now() { return g_get_monotonic_time(); }

GtkWindow* Toplevel(const char* title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = all; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* its = gtk_window_get_title(window);
    if (its && std::strcmp(its, title) == 0 && gtk_widget_get_visible(GTK_WIDGET(window))) found = window;
  }
  g_list_free(all);
  return found;
}

struct Run {
  Peaks peaks;
  std::string save_dir;
  int done = 0;
};

void Pump(Run& run, bool (*until)(void*), void* data) {
  gint64 sampled = 0;
  while (!until(data)) {
    g_main_context_iteration(nullptr, FALSE);
    if (Now() - sampled > 100'000) {
      Sample(run.peaks);
      sampled = Now();
    }
    g_usleep(500);
  }
}

int ProgramRun(const char* url, Run& run, int count) {
  const zl::gtk::BrowserModule* module = zl::gtk::LoadBrowserModule();
  if (!module) return 1;
  void* browser = module->create();
  for (int n = 0; n < count; ++n) {
    const gint64 clicked = Now();
    module->navigate(browser, url);
    Pump(
        run, [](void*) { return Toplevel("另存为") != nullptr; }, nullptr);
    std::printf("prompt_ms %d %.1f\n", n + 1, static_cast<double>(Now() - clicked) / 1000);
    GtkWindow* dialog = Toplevel("另存为");
    std::string path = run.save_dir + "/program.bin";
    // A whole path in the name field, as a user may type it: the folder would load asynchronously.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), path.c_str());
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    Pump(
        run, [](void*) { return Toplevel("下载完成") || Toplevel("下载失败"); }, nullptr);
    if (Toplevel("下载失败")) {
      std::fprintf(stderr, "the download failed\n");
      return 1;
    }
    std::printf("done_ms %d %.1f\n", n + 1, static_cast<double>(Now() - clicked) / 1000);
    gtk_widget_destroy(GTK_WIDGET(Toplevel("下载完成")));
    std::remove(path.c_str());
  }
  return 0;
}

// What a save prompt adds to a download: a bare file chooser, the process's
// first, shown.
GtkWidget* ShowBareChooser(const std::string& folder) {
  GtkWidget* chooser = gtk_file_chooser_dialog_new("floor", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "Cancel",
                                                   GTK_RESPONSE_CANCEL, "Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "floor.bin");
  gtk_widget_show(chooser);
  return chooser;
}

// The least a WebKitWebView needs to download: a response it cannot show goes to a download.
int FloorRun(const char* url, Run& run) {
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     webkit_policy_decision_download(decision);
                     return TRUE;
                   }),
                   nullptr);
  static gint64 clicked = 0;
  g_signal_connect(webkit_web_view_get_context(view), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
                     g_signal_connect(download, "decide-destination",
                                      G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer r) -> gboolean {
                                        std::printf("prompt_ms 1 %.1f\n", static_cast<double>(Now() - clicked) / 1000);
                                        std::string path = static_cast<Run*>(r)->save_dir + "/floor.bin";
                                        GtkWidget* chooser = ShowBareChooser(static_cast<Run*>(r)->save_dir);
                                        std::printf("chooser_ms 1 %.1f\n", static_cast<double>(Now() - clicked) / 1000);
                                        gtk_widget_destroy(chooser);
                                        webkit_download_set_destination(d, path.c_str());
                                        return TRUE;
                                      }),
                                      data);
                     g_signal_connect(download, "finished",
                                      G_CALLBACK(+[](WebKitDownload*, gpointer r) { static_cast<Run*>(r)->done = 1; }),
                                      data);
                   }),
                   &run);
  clicked = Now();
  webkit_web_view_load_uri(view, url);
  Pump(
      run, [](void* r) { return static_cast<Run*>(r)->done != 0; }, &run);
  std::remove((run.save_dir + "/floor.bin").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: download_probe program|floor URL SAVE_DIR [COUNT]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  gtk_init(&argc, &argv);
  Run run;
  run.save_dir = argv[3];
  const gint64 start = Now();
  const std::string mode = argv[1];
  int status = mode == "floor" ? FloorRun(argv[2], run) : ProgramRun(argv[2], run, argc > 4 ? std::atoi(argv[4]) : 1);
  Sample(run.peaks);
  std::printf("peak_kib self %ld\npeak_kib network %ld\npeak_kib web %ld\nseconds %.1f\n", run.peaks.self,
              run.peaks.network, run.peaks.web, static_cast<double>(Now() - start) / 1e6);
  return status;
}
