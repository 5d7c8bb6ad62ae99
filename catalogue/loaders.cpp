#include "catalogue/loaders.h"

#include <functional>
#include <future>
#include <memory>
#include <span>

#include "catalogue/encoding.h"
#include "json/json_object.h"
#include "platform/text/code_page.h"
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

// Downloads an entry's picture and keeps it in the entry. A download stops, and
// leaves the entry without a picture, once `still_wanted` says that nothing
// would show it: the user has chosen again, and an endless picture must not
// run on to the size cap beside the one now wanted.
Bytes FetchPicture(LoaderContext& context, const std::shared_ptr<const CatalogueEntry>& entry,
                   std::function<bool()> still_wanted) {
  const RequestObject object = HttpRequest::Create();
  if (object) object->SetStillWanted(std::move(still_wanted));
  Bytes picture = WebRequest({.url = entry->img, .request_object = object});
  context.catalogue.StorePicture(entry, picture);
  return picture;
}

// A picture fetched, kept in its entry and prepared for showing before anyone
// chose that entry.
struct PictureAhead {
  std::shared_ptr<const CatalogueEntry> entry;
  std::future<Bytes> picture;
  // The preview request that took it up; 0 until one did.
  std::atomic<std::uint64_t> request{0};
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
    Bytes picture = FetchPicture(context, entry, [&context, &ahead = *ahead] {
      const std::uint64_t request = ahead.request.load();
      return request == 0 || context.latest_preview.load() == request;
    });
    context.toolkit.PreparePicture(picture);
    promise->set_value(std::move(picture));
  });
  return ahead;
}

// Shows the picture of the entry at `index`, taken from `ahead` when that is
// its entry's.
void ShowPreview(LoaderContext& context, int index, const std::shared_ptr<PictureAhead>& ahead) {
  Toolkit& toolkit = context.toolkit;
  const LoaderControls& controls = context.controls;
  const std::uint64_t request = ++context.latest_preview;
  const auto is_latest = [&] { return context.latest_preview.load() == request; };

  // An index past the end of the catalogue is treated as an entry without a picture.
  const std::shared_ptr<const CatalogueEntry> entry = context.catalogue.At(index);
  if (!entry || entry->img.empty()) {
    if (is_latest()) {
      toolkit.SetBytes(controls.picture_box, Property::kPicture, {});
      toolkit.SetFlag(controls.download_button, Property::kDisabled, true);
    }
    return;
  }
  if (index > 0) toolkit.SetFlag(controls.download_button, Property::kDisabled, false);

  const bool fetched_ahead = ahead && ahead->entry == entry;
  // Taken up: from now on it is wanted only while this choice is the latest.
  if (fetched_ahead) ahead->request = request;
  Bytes picture = fetched_ahead ? ahead->picture.get() : FetchPicture(context, entry, [&context, request] {
    return context.latest_preview.load() == request;
  });
  // A slower, earlier download must not replace the picture of the latest choice.
  if (!is_latest()) {
    if (fetched_ahead) toolkit.PreparePicture({});  // nothing will show it now
    return;
  }
  toolkit.SetBytes(controls.picture_box, Property::kPicture, std::move(picture));
  if (toolkit.IsLoaded(controls.preview_picture_box)) {
    toolkit.SetBytes(controls.preview_picture_box, Property::kPicture,
                     toolkit.GetBytes(controls.picture_box, Property::kPicture));
  }
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The catalogue text of a body, with `fetch_again` for the code-page-936 road.
Text Decode(const Bytes& first_body, const std::function<Bytes()>& fetch_again) {
  // Editors such as Notepad start UTF-8 with a byte-order mark, which code page
  // 936 cannot hold: it would turn into "?" before the JSON.
  std::span<const std::uint8_t> utf8 = first_body;
  if (AsChars(first_body).starts_with(kUtf8ByteOrderMark)) utf8 = utf8.subspan(kUtf8ByteOrderMark.size());
  Text text = Utf8ToAnsi(utf8);
  // A code-page-936 catalogue reads as question marks in UTF-8: fetch it again and
  // take it as it is. A valid UTF-8 body that merely holds the run is left alone.
  const std::string_view utf8_chars(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  if (TextFind(text, kMisreadMarker) != -1 && !IsValidUtf8(utf8_chars)) text = TextFromBytes(fetch_again());
  return text;
}

// One request for the catalogue; `problem` says why it brought no document:
// the request failed, or the server answered with something other than success.
struct CatalogueResponse {
  Bytes body;
  Text problem;
};

CatalogueResponse RequestCatalogue(const Text& address) {
  const RequestObject object = HttpRequest::Create();
  int status = 0;
  CatalogueResponse response{WebRequest({.url = address, .status = &status, .request_object = object}), {}};
  if (!object) {
    response.problem = "no request object";
  } else if (object->LastFailure() != SendFailure::kNone) {
    response.problem = object->FailureText();
  } else if (status < 200 || status > 299) {
    response.problem = TextConcat("HTTP status ", TextFromNumber(status));
  }
  return response;
}

// A maker who runs the program from a terminal learns why the list stayed as
// designed; the user is shown nothing.
void ReportCatalogueFailure(const Text& address, const Text& problem) {
  PrintDiagnostic("the catalogue " + Utf8FromCp936(address) + " was not loaded: " + Utf8FromCp936(problem));
}

}  // namespace

Text DecodeCatalogue(const Bytes& first_body, const Text& address) {
  return Decode(first_body, [&address] { return WebRequest({.url = address}); });
}

void LoadCatalogue(LoaderContext& context) {
  const Text& address = context.catalogue_address;
  CatalogueResponse first = RequestCatalogue(address);
  Text problem = first.problem;
  const Text text = Decode(first.body, [&] {
    CatalogueResponse second = RequestCatalogue(address);
    problem = second.problem;
    return std::move(second.body);
  });
  if (!ListCatalogue(context, text)) ReportCatalogueFailure(address, problem.empty() ? Text("not JSON") : problem);
}

bool ListCatalogue(LoaderContext& context, const Text& text) {
  JsonObject document;
  if (!document.Parse(text)) return false;

  Toolkit& toolkit = context.toolkit;
  const ControlRef& list = context.controls.product_list;
  toolkit.ListClear(list);
  context.catalogue.Clear();

  const int count = document.Count("data.group");
  std::shared_ptr<PictureAhead> ahead;
  for (int i = 1; i <= count; ++i) {
    const int position = i - 1;
    const Text element_path = TextConcat("data.group[", TextFromNumber(static_cast<double>(position)), "]");
    CatalogueEntry entry;
    entry.name = MemberText(document, element_path, ".name");
    if (entry.name.empty()) continue;
    entry.url = MemberText(document, element_path, ".url");
    entry.img = MemberText(document, element_path, ".img");
    entry.desc = MemberText(document, element_path, ".desc");
    // The item goes first: a choice of it before its entry is appended finds no
    // entry yet, which the preview loader treats as an entry without a picture.
    toolkit.ListAddItem(list, entry.name, position);
    context.catalogue.Append(std::move(entry));
    // The first entry listed is the one selected once the list is filled.
    if (context.catalogue.Size() == 1 && !context.catalogue.At(0)->img.empty()) {
      ahead = FetchAhead(context, context.catalogue.At(0));
    }
  }

  toolkit.SetInt(list, Property::kCurrentItem, 0);
  const int selected = toolkit.GetInt(list, Property::kCurrentItem);
  toolkit.StartThread([&context, selected, ahead] { ShowPreview(context, selected, ahead); });
  return true;
}

void LoadPreview(LoaderContext& context, int index) { ShowPreview(context, index, nullptr); }

}  // namespace zl
