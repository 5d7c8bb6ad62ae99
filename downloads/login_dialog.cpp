/*
 * Puts up a dialog asking for the user name and password one WebKit authentication request wants,
 * and hands the answer back to that request. AskForLogin builds the dialog and a heap-allocated
 * Login, which the signal handlers share. The user's response, or the request's own cancellation,
 * leads to the dialog being destroyed, and its "destroy" handler frees the Login. No handler may
 * touch the Login once the dialog is destroyed.
 */
#include "downloads/login_dialog.h"

#include <string>
#include <utility>

#include "platform/gobject_ptr.h"
#include "downloads/parent_window.h"

namespace zl::gtk {
namespace {

struct Login {
  GObjectPtr<WebKitAuthenticationRequest> request;
  std::function<void()> refused;
  GtkWidget* dialog = nullptr;
  GtkWidget* user = nullptr;
  GtkWidget* password = nullptr;
  // Kept because this handler sits on the request, not on the dialog: it does not go with the
  // dialog and has to be disconnected by hand.
  gulong cancelled_handler = 0;
  bool answered = false;
};

// Closing the window or pressing Esc arrives here as a response other than OK, so it counts as a
// refusal just like "取消".
void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* login = static_cast<Login*>(data);
  if (!login->answered) {
    // Set before the request is answered, so that a response emitted again meanwhile cannot answer
    // it twice.
    login->answered = true;
    if (response == GTK_RESPONSE_OK) {
      // Kept for this one request only: nothing is stored.
      WebKitCredential* credential =
          webkit_credential_new(gtk_entry_get_text(GTK_ENTRY(login->user)),
                                gtk_entry_get_text(GTK_ENTRY(login->password)), WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
      webkit_authentication_request_authenticate(login->request.get(), credential);
      webkit_credential_free(credential);
    } else {
      // Called before the cancel, so the caller already knows that the user declined when the load
      // ends. `login` is not used after the cancel: if that emits "cancelled", OnRequestCancelled
      // destroys the dialog and the Login with it.
      if (login->refused) login->refused();
      webkit_authentication_request_cancel(login->request.get());
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void OnDestroyed(GtkWidget*, gpointer data) {
  auto* login = static_cast<Login*>(data);
  // Must precede the delete: the request may outlive the dialog, and a later "cancelled" would
  // otherwise reach a freed Login.
  g_signal_handler_disconnect(login->request.get(), login->cancelled_handler);
  delete login;
}

// The load went away (the page was ended): the question is moot.
void OnRequestCancelled(WebKitAuthenticationRequest*, gpointer data) {
  auto* login = static_cast<Login*>(data);
  // `refused` is not called from here, since a load that went away is not the user's refusal.
  login->answered = true;
  gtk_widget_destroy(login->dialog);
}

GtkWidget* Row(GtkWidget* grid, int row, const char* caption, GtkWidget* entry) {
  GtkWidget* label = gtk_label_new(caption);
  gtk_label_set_xalign(GTK_LABEL(label), 1);
  gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
  gtk_widget_set_hexpand(entry, TRUE);
  // Enter in either field gives the default response, which AskForLogin sets to OK.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
  return entry;
}

// Whether the password would travel in the clear: the server, or the proxy,
// is spoken to over plain http.
bool Unencrypted(WebKitAuthenticationRequest* request) {
  WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
  // With no origin to judge by, no warning is shown.
  if (!origin) return false;
  const gchar* protocol = webkit_security_origin_get_protocol(origin);
  // Any scheme but https counts as unencrypted, in whatever case it is written: "HTTPS" gives
  // false, "http" gives true.
  const bool plain = protocol && g_ascii_strcasecmp(protocol, "https") != 0;
  // Released only after the comparison, as `protocol` points into the origin.
  webkit_security_origin_unref(origin);
  return plain;
}

}  // namespace

// The returned dialog is not the caller's to free: the pointer holds only until the dialog is
// destroyed, which an answer or a cancelled request brings about.
GtkWidget* AskForLogin(WebKitAuthenticationRequest* request, std::function<void()> refused) {
  auto* login = new Login;
  login->request = GObjectPtr<WebKitAuthenticationRequest>::Share(request);
  login->refused = std::move(refused);
  const bool proxy = webkit_authentication_request_is_for_proxy(request);
  const bool unencrypted = Unencrypted(request);
  // The title says it too, where a glance at the task bar shows it.
  const std::string title = std::string(proxy ? "代理服务器登录" : "登录") + (unencrypted ? "（连接未加密）" : "");
  login->dialog = gtk_dialog_new_with_buttons(title.c_str(), nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "取消",
                                              GTK_RESPONSE_CANCEL, "登录", GTK_RESPONSE_OK, nullptr);
  BelongToParent(GTK_WINDOW(login->dialog));
  gtk_dialog_set_default_response(GTK_DIALOG(login->dialog), GTK_RESPONSE_OK);
  gtk_window_set_resizable(GTK_WINDOW(login->dialog), FALSE);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(login->dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);

  std::string where = webkit_authentication_request_get_host(request);
  if (const gchar* realm = webkit_authentication_request_get_realm(request); realm && *realm) {
    where += std::string("（") + realm + "）";
  }
  // Host "example.com" with realm "Files" gives "服务器 example.com（Files） 要求登录"; without a realm the
  // brackets are left out.
  std::string prompt = (proxy ? "代理服务器 " : "服务器 ") + where + " 要求登录";
  if (webkit_authentication_request_is_retry(request)) prompt += "；用户名或密码不对";
  GtkWidget* text = gtk_label_new(prompt.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 40);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_box_pack_start(GTK_BOX(area), text, FALSE, FALSE, 0);
  if (unencrypted) {
    // As browsers mark a password form on a plain http page.
    GtkWidget* warning = gtk_label_new("注意：此连接未加密：用户名和密码将以明文发送，途中可能被他人看到。");
    gtk_label_set_line_wrap(GTK_LABEL(warning), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(warning), 40);
    gtk_label_set_xalign(GTK_LABEL(warning), 0);
    gtk_box_pack_start(GTK_BOX(area), warning, FALSE, FALSE, 0);
  }

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  login->user = Row(grid, 0, "用户名", gtk_entry_new());
  login->password = Row(grid, 1, "密码", gtk_entry_new());
  gtk_entry_set_visibility(GTK_ENTRY(login->password), FALSE);
  // Only the proposed user name is filled in; the password has to be typed. The credential is a
  // copy of ours, hence the free.
  if (WebKitCredential* offered = webkit_authentication_request_get_proposed_credential(request)) {
    if (const gchar* name = webkit_credential_get_username(offered)) gtk_entry_set_text(GTK_ENTRY(login->user), name);
    webkit_credential_free(offered);
  }
  gtk_box_pack_start(GTK_BOX(area), grid, FALSE, FALSE, 0);

  g_signal_connect(login->dialog, "response", G_CALLBACK(OnResponse), login);
  g_signal_connect(login->dialog, "destroy", G_CALLBACK(OnDestroyed), login);
  login->cancelled_handler = g_signal_connect(request, "cancelled", G_CALLBACK(OnRequestCancelled), login);
  gtk_widget_show_all(login->dialog);
  gtk_window_present(GTK_WINDOW(login->dialog));
  return login->dialog;
}

}  // namespace zl::gtk
