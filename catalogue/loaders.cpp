#include "catalogue/loaders.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "catalogue/encoding.h"
#include "json/json_object.h"
#include "platform/text/code_page.h"
#include "web/header_cookie.h"
#include "web/web_request.h"
#include "platform/diagnostic.h"

namespace zl {
namespace {

// Seven question marks: what a code-page-936 body turns into when read as UTF-8.
constexpr std::string_view kMisreadMarker = "???????";

std::string_view AsChars(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

Text MemberText(JsonObject& document, const Text& element_path, std::string_view member) {
  return TextTrim(document.GetText(TextConcat(element_path, member)));
}

// The value of a response header, its name in any case (HTTP/2 sends them in
// lower case); empty when absent.
Text ResponseHeader(const Text& header_text, std::string_view name) {
  for (const Text& line : TextSplit(header_text, "\r\n")) {
    const Text line_name = HeaderName(line);
    const bool same = std::equal(line_name.begin(), line_name.end(), name.begin(), name.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
    if (same) return HeaderValue(line);
  }
  return {};
}

// Asks for the picture only if it differs from the one kept.
Text ConditionalHeaders(const KeptPicture& kept) {
  Text headers;
  if (!kept.etag.empty()) headers = TextConcat("If-None-Match: ", kept.etag);
  if (!kept.last_modified.empty()) {
    headers = TextConcat(headers, headers.empty() ? "" : "\r\n", "If-Modified-Since: ", kept.last_modified);
  }
  return headers;
}

// Downloads an entry's picture and keeps it in the entry with its validators. A
// download stops, and leaves the entry without a picture, once `still_wanted`
// says that nothing would show it: the user has chosen again, and an endless
// picture must not run on to the size cap beside the one now wanted.
// With `kept`, the validators of the picture the entry holds, the server is
// asked whether it changed: when it has not (304), or the answer was abandoned
// (nothing new was learnt), the entry keeps its picture, `unchanged` is set and
// empty bytes are given back. `so_far`, when given, is shown the start of the
// picture while it arrives (see HttpRequest::SetBodySoFar).
Bytes FetchPicture(LoaderContext& context, const std::shared_ptr<const CatalogueEntry>& entry,
                   std::function<bool()> still_wanted, const KeptPicture* kept = nullptr, bool* unchanged = nullptr,
                   HttpRequest::BodySoFar so_far = {}) {
  const RequestObject object = HttpRequest::Create();
  if (object) {
    object->SetStillWanted(std::move(still_wanted));
    if (so_far) object->SetBodySoFar(std::move(so_far), context.partial_picture_every);
    object->SetMaxResponseBody(kMaxPictureBody);
    object->SetBodyBudget(context.picture_budget);
  }
  const bool revalidating = kept != nullptr && (!kept->etag.empty() || !kept->last_modified.empty());
  Text headers = revalidating ? ConditionalHeaders(*kept) : Text();
  Text returned_headers;
  int status = 0;
  Bytes picture = WebRequest({.url = entry->img,
                              .headers = &headers,
                              .returned_headers = &returned_headers,
                              .status = &status,
                              .request_object = object});
  if (revalidating && (status == 304 || (object && object->LastFailure() == SendFailure::kUnwanted))) {
    if (unchanged) *unchanged = true;
    return {};
  }
  const bool succeeded = status >= 200 && status <= 299;
  context.catalogue.StorePicture(entry,
                                 KeptPicture{picture, succeeded ? ResponseHeader(returned_headers, "ETag") : "",
                                             succeeded ? ResponseHeader(returned_headers, "Last-Modified") : ""});
  return picture;
}

// Shows a picture while it arrives, for the preview request that wants it, in
// the main window's box only: the hover window opens on a whole picture, sized
// by it, and must not show another picture's start in that size. The box's
// clearing of a slow picture and the showing exclude each other: a box that
// shows what has come of the new picture is not cleared.
struct PartialShowing {
  std::mutex mutex;
  std::uint64_t shown_for = 0;  // the request it was shown for; 0 for none

  void Show(LoaderContext& context, std::uint64_t request, std::span<const std::uint8_t> so_far) {
    std::lock_guard lock(mutex);
    if (context.latest_preview.load() != request) return;
    context.toolkit.ShowPartialPicture({context.controls.picture_box}, request, so_far);
    shown_for = request;
  }

  // The transfer is over: its decoder goes before the whole picture is
  // decoded, so that the two are never held together.
  void Finish(LoaderContext& context) {
    std::lock_guard lock(mutex);
    if (shown_for != 0) context.toolkit.ShowPartialPicture({context.controls.picture_box}, shown_for, {});
  }

  // Clears the main box unless it shows what has come; while `request` is the latest.
  void ClearUnlessShown(LoaderContext& context, std::uint64_t request) {
    std::lock_guard lock(mutex);
    if (shown_for != 0 || context.latest_preview.load() != request) return;
    context.toolkit.SetBytes(context.controls.picture_box, Property::kPicture, {});
  }
};

// A picture fetched, kept in its entry and prepared for showing before anyone
// chose that entry.
struct PictureAhead {
  // Set in `request` when the first preview went to another entry: then no
  // request will ever take this picture up.
  static constexpr std::uint64_t kDropped = ~std::uint64_t{0};

  std::shared_ptr<const CatalogueEntry> entry;
  std::future<Bytes> picture;
  // The preview request that took it up; 0 until one did.
  std::atomic<std::uint64_t> request{0};
  // Shows it while it arrives, once a request took it up.
  PartialShowing partial;
};

// The list selects its first entry once it is filled, which waits for the
// user-interface thread; that entry's picture is fetched and decoded meanwhile.
std::shared_ptr<PictureAhead> FetchAhead(LoaderContext& context, std::shared_ptr<const CatalogueEntry> entry) {
  auto promise = std::make_shared<std::promise<Bytes>>();
  auto ahead = std::make_shared<PictureAhead>();
  ahead->entry = entry;
  ahead->picture = promise->get_future();
  context.toolkit.StartThread([&context, entry = std::move(entry), promise, ahead] {
    // Wanted until its preview request is taken over by a later choice.
    PictureAhead& taken = *ahead;
    Bytes picture = FetchPicture(
        context, entry,
        [&context, &taken] {
          const std::uint64_t request = taken.request.load();
          return request == 0 || context.latest_preview.load() == request;
        },
        nullptr, nullptr,
        [&context, &taken](std::span<const std::uint8_t> so_far) {
          // Not before a request takes it up: the list may not show its entry yet.
          const std::uint64_t request = taken.request.load();
          if (request != 0 && request != PictureAhead::kDropped) taken.partial.Show(context, request, so_far);
        });
    taken.partial.Finish(context);
    context.toolkit.PreparePicture(picture);
    promise->set_value(std::move(picture));
  });
  return ahead;
}

// Fetches an entry's picture on a worker of its own, so that the one who waits
// for it can watch the clock meanwhile.
std::future<Bytes> FetchInBackground(Toolkit& toolkit, std::function<Bytes()> fetch) {
  auto promise = std::make_shared<std::promise<Bytes>>();
  std::future<Bytes> picture = promise->get_future();
  toolkit.StartThread([fetch = std::move(fetch), promise] { promise->set_value(fetch()); });
  return picture;
}

// Puts a picture into the main window's box and, while the hover window is
// loaded, into its box too.
void ShowPicture(LoaderContext& context, Bytes picture) {
  const LoaderControls& controls = context.controls;
  // One call: the boxes take the same bytes, decoded once (the hover window's
  // box is passed over while that window is not loaded).
  context.toolkit.SetPictureOnBoxes({controls.picture_box, controls.preview_picture_box}, std::move(picture));
}

// Shows the picture of the entry at `index`, taken from `ahead` when that is
// its entry's.
void ShowPreview(LoaderContext& context, int index, const std::shared_ptr<PictureAhead>& ahead) {
  Toolkit& toolkit = context.toolkit;
  const LoaderControls& controls = context.controls;
  const std::uint64_t request = ++context.latest_preview;
  const auto is_latest = [&] { return context.latest_preview.load() == request; };
  // Workers start in any order, so the numbers need not follow the choices: an
  // earlier choice's worker, or the first preview's, may number itself after a
  // later choice and put its picture under the later title. Asked after the
  // number is taken, the list names the choice that stands; any choice made
  // after that asks a later number, so the latest request shows the list's item.
  index = toolkit.GetInt(controls.product_list, Property::kCurrentItem);

  // An index past the end of the catalogue is treated as an entry without a picture.
  const std::shared_ptr<const CatalogueEntry> entry = context.catalogue.At(index);
  const bool fetched_ahead = ahead && entry && ahead->entry == entry;
  // Taken up: from now on it is wanted only while this choice is the latest.
  // Passed over for a later choice: nobody will show it.
  if (ahead) ahead->request = fetched_ahead ? request : PictureAhead::kDropped;
  // A screen reader names the picture by the product it shows and reads its
  // description with it. With no catalogue the description says why (the
  // list's one item is that notice), and stays.
  if (is_latest() && (entry || context.catalogue.Size() > 0)) {
    toolkit.SetAccessibleName(controls.picture_box, entry ? entry->name : Text{});
    toolkit.SetAccessibleDescription(controls.picture_box, entry ? entry->desc : Text{});
  }
  if (!entry || entry->img.empty()) {
    if (is_latest()) {
      toolkit.SetBytes(controls.picture_box, Property::kPicture, {});
      toolkit.SetFlag(controls.download_button, Property::kDisabled, true);
    }
    return;
  }
  if (index > 0) toolkit.SetFlag(controls.download_button, Property::kDisabled, false);

  // An entry chosen again shows the picture it holds at once, while its server
  // is asked whether the picture changed.
  KeptPicture kept = fetched_ahead ? KeptPicture{} : context.catalogue.PictureOf(entry);
  // Only the validators go with the question; the bytes go to the boxes.
  const KeptPicture validators{{}, kept.etag, kept.last_modified};
  const bool holds_picture = !kept.picture.empty();
  bool unchanged = false;  // written by the fetch, read once it is over
  // A picture held stays until the answer: what comes of a new one is not shown over it.
  PartialShowing own_partial;
  PartialShowing& partial = fetched_ahead ? ahead->partial : own_partial;
  HttpRequest::BodySoFar so_far;
  if (!holds_picture) {
    so_far = [&context, &partial, request](std::span<const std::uint8_t> start) {
      partial.Show(context, request, start);
    };
  }
  std::future<Bytes> arriving = fetched_ahead ? std::move(ahead->picture) : FetchInBackground(toolkit, [&] {
    Bytes picture = FetchPicture(
        context, entry, [&context, request] { return context.latest_preview.load() == request; },
        holds_picture ? &validators : nullptr, &unchanged, std::move(so_far));
    partial.Finish(context);
    return picture;
  });
  if (holds_picture) {
    if (is_latest()) ShowPicture(context, std::move(kept.picture));
  } else if (arriving.wait_for(context.stale_picture_after) != std::future_status::ready) {
    // A picture that is slow to come must not leave the previous entry's under
    // this one's title; a quick one replaces it with no blank in between.
    partial.ClearUnlessShown(context, request);
  }
  Bytes picture = arriving.get();
  // A slower, earlier download must not replace the picture of the latest choice.
  if (!is_latest()) {
    if (fetched_ahead) toolkit.PreparePicture({});  // nothing will show it now
    return;
  }
  if (unchanged) return;  // shown already; shown again, an animation would restart
  ShowPicture(context, std::move(picture));
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

Text DecodeCatalogue(const Bytes& first_body) {
  // Editors such as Notepad start UTF-8 with a byte-order mark, which code page
  // 936 cannot hold: it would turn into "?" before the JSON.
  std::span<const std::uint8_t> utf8 = first_body;
  if (AsChars(first_body).starts_with(kUtf8ByteOrderMark)) utf8 = utf8.subspan(kUtf8ByteOrderMark.size());
  Text text = Utf8ToAnsi(utf8);
  // A code-page-936 catalogue reads as question marks in UTF-8: take the body as
  // it is. A valid UTF-8 body that merely holds the run is left alone.
  const std::string_view utf8_chars(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  if (TextFind(text, kMisreadMarker) != -1 && !IsValidUtf8(utf8_chars)) text = TextFromBytes(first_body);
  return text;
}

namespace {

// One request for the catalogue; `problem` says why it brought no document:
// the request failed, or the server answered with something other than success.
struct CatalogueResponse {
  Bytes body;
  std::optional<CatalogueFailure> problem;
};

CatalogueFailure::Kind KindOf(const HttpRequest& object) {
  using Kind = CatalogueFailure::Kind;
  switch (object.LastFailure()) {
    case SendFailure::kTimedOut:
      return Kind::kTimedOut;
    case SendFailure::kTooLarge:
      return Kind::kTooLarge;
    default:
      break;
  }
  switch (object.LastTrouble()) {
    case TransportTrouble::kNoSuchHost:
      return Kind::kNoSuchHost;
    case TransportTrouble::kNoConnection:
      return Kind::kNoConnection;
    case TransportTrouble::kProxyLogin:
      return Kind::kProxyLogin;
    case TransportTrouble::kCertificate:
      return Kind::kCertificate;
    default:
      return Kind::kOther;
  }
}

// What an answer brought, and why it brought no document; what a cut transfer
// brought stays with the context for the next attempt.
CatalogueResponse JudgeCatalogue(LoaderContext& context, CatalogueAnswer answer) {
  context.catalogue_rest = std::move(answer.rest);
  using Kind = CatalogueFailure::Kind;
  const RequestObject& object = answer.object;
  const int status = answer.status;
  CatalogueResponse response{std::move(answer.body), {}};
  if (!object) {
    response.problem = CatalogueFailure{Kind::kNoRequestObject, 0, "no request object"};
  } else if (object->LastFailure() != SendFailure::kNone) {
    response.problem = CatalogueFailure{KindOf(*object), 0, object->FailureText()};
  } else if (status == 407) {
    response.problem =
        CatalogueFailure{Kind::kProxyLogin, status, "the proxy asks for a login we do not have (HTTP status 407)"};
  } else if (status < 200 || status > 299) {
    response.problem = CatalogueFailure{Kind::kHttpStatus, status, TextConcat("HTTP status ", TextFromNumber(status))};
    // A server that is busy or restarting says when to come back (503, 429).
    const Text retry_after = ResponseHeader(answer.headers, "Retry-After");
    if (!retry_after.empty()) {
      response.problem->retry_after = ParseRetryAfter(retry_after, std::chrono::system_clock::now());
    }
  }
  return response;
}

CatalogueResponse RequestCatalogue(LoaderContext& context) {
  return JudgeCatalogue(context, FetchCatalogue(context.catalogue_address, std::move(context.catalogue_rest)));
}

// The first attempt takes the answer to the request made at exec, when there
// was one for this address.
CatalogueResponse FirstCatalogueResponse(LoaderContext& context) {
  EarlyCatalogueFetch* early = context.early_fetch;
  if (early != nullptr && early->address() == context.catalogue_address) {
    if (std::optional<CatalogueAnswer> answer = early->Take()) return JudgeCatalogue(context, std::move(*answer));
  }
  return RequestCatalogue(context);
}

// A maker who runs the program from a terminal learns why the list stayed as
// designed; the user is shown nothing.
void ReportCatalogueFailure(const Text& address, const Text& problem) {
  PrintDiagnostic("the catalogue " + Utf8FromCp936(address) + " was not loaded: " + Utf8FromCp936(problem));
}

}  // namespace

std::optional<CatalogueFailure> TryLoadingCatalogue(LoaderContext& context) {
  CatalogueResponse response = FirstCatalogueResponse(context);
  Text text = DecodeCatalogue(response.body);
  Bytes().swap(response.body);  // read: a long catalogue need not be held twice while it is listed
  if (ListCatalogue(context, std::move(text))) {
    if (context.catalogue.Size() > 0) return std::nullopt;
    // The README promises a line that says why the list is empty.
    return CatalogueFailure{CatalogueFailure::Kind::kEmpty, 0, "it lists no products (no named entry in data.group)"};
  }
  if (!response.problem) response.problem = CatalogueFailure{CatalogueFailure::Kind::kNotJson, 0, "not JSON"};
  return response.problem;
}

void LoadCatalogue(LoaderContext& context) {
  if (const std::optional<CatalogueFailure> failure = TryLoadingCatalogue(context)) {
    ReportCatalogueFailure(context.catalogue_address, failure->detail);
  }
}

void ShowCatalogueFailure(LoaderContext& context, const Text& notice, const Text& in_list) {
  const std::lock_guard lock(context.failure_notice_mutex);
  Toolkit& toolkit = context.toolkit;
  const ControlRef& list = context.controls.product_list;
  if (!notice.empty()) {
    // In the window without hovering: the list's own text, chosen, stands for
    // no entry (the preview loader finds none at its position).
    toolkit.ListClear(list);
    toolkit.ListAddItem(list, in_list.empty() ? notice : in_list, -1);
    toolkit.SetInt(list, Property::kCurrentItem, 0);
  }
  context.toolkit.SetToolTip(context.controls.product_list, notice);
  context.toolkit.SetAccessibleDescription(context.controls.picture_box, notice);
  context.catalogue_failure_shown = !notice.empty();
}

bool CatalogueFailureShown(LoaderContext& context) {
  const std::lock_guard lock(context.failure_notice_mutex);
  return context.catalogue_failure_shown;
}

bool ListCatalogue(LoaderContext& context, Text text) {
  JsonObject document;
  if (!document.Parse(std::move(text))) return false;
  // Gone before the list fills, so that nothing set for the entries is undone.
  if (CatalogueFailureShown(context)) ShowCatalogueFailure(context, {});

  Toolkit& toolkit = context.toolkit;
  const ControlRef& list = context.controls.product_list;
  // The list keeps what it holds until the first entry has been read: reading
  // one can take a while (a description of megabytes), and a list left empty
  // meanwhile does not open on a click.
  bool cleared = false;
  const auto clear_once = [&] {
    if (std::exchange(cleared, true)) return;
    toolkit.ListClear(list);
    context.catalogue.Clear();
  };

  const int count = document.Count("data.group");
  std::shared_ptr<PictureAhead> ahead;
  // Items go to the list in batches, each one change for the user-interface
  // thread: the first entry at once, then what was read in each kBatchTime.
  // A shorter time lets the list take a long catalogue's rows while the rest is
  // read (50 ms listed 100,000 entries some 25 ms sooner), but then they are in
  // the list beside the document: some 15 MiB more at the peak.
  // The entries follow their batch into the catalogue: a choice of an item
  // before its entry is appended finds no entry yet, which the preview loader
  // treats as an entry without a picture.
  constexpr auto kBatchTime = std::chrono::milliseconds(200);
  // The batch's items are made from its entries when it goes, so that a long
  // batch does not hold its titles twice beside the document.
  std::vector<EntryTexts> entries;
  std::vector<int> positions;  // each entry's element in data.group
  auto batch_started = std::chrono::steady_clock::now();
  const auto flush = [&] {
    if (entries.empty()) return;
    clear_once();
    std::vector<ListItem> items;
    items.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) items.push_back({Text(entries[k].name()), positions[k]});
    positions.clear();
    toolkit.ListAddItems(list, std::move(items));
    context.catalogue.Append(std::exchange(entries, {}));
    batch_started = std::chrono::steady_clock::now();
  };
  for (int i = 1; i <= count; ++i) {
    const int position = i - 1;
    const Text element_path = TextConcat("data.group[", TextFromNumber(static_cast<double>(position)), "]");
    const Text name = MemberText(document, element_path, ".name");
    if (name.empty()) continue;
    entries.emplace_back(name, MemberText(document, element_path, ".url"), MemberText(document, element_path, ".img"),
                         MemberText(document, element_path, ".desc"));
    positions.push_back(position);
    const bool first = !cleared;
    if (first || std::chrono::steady_clock::now() - batch_started >= kBatchTime) {
      flush();
      // The first entry listed is the one selected once the list is filled.
      if (first && !context.catalogue.At(0)->img.empty()) ahead = FetchAhead(context, context.catalogue.At(0));
    }
  }
  // Every entry is read: the document's text and index go before the last
  // batch, rather than beside the list and the catalogue at their largest.
  document.Destroy();
  flush();

  clear_once();  // a catalogue without a named entry still empties the list
  toolkit.SetInt(list, Property::kCurrentItem, 0);
  const int selected = toolkit.GetInt(list, Property::kCurrentItem);
  if (context.catalogue.Size() == 0) {
    // Nothing to fetch: the box and the button are cleared here, before the
    // caller says why the list is empty, which a worker must not undo.
    toolkit.SetAccessibleName(context.controls.picture_box, {});
    toolkit.SetAccessibleDescription(context.controls.picture_box, {});
    ShowPreview(context, selected, nullptr);
    return true;
  }
  toolkit.StartThread([&context, selected, ahead] { ShowPreview(context, selected, ahead); });
  return true;
}

void LoadPreview(LoaderContext& context, int index) { ShowPreview(context, index, nullptr); }

}  // namespace zl
