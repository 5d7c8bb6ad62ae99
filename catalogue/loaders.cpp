#include "catalogue/loaders.h"

#include <future>
#include <memory>

#include "catalogue/encoding.h"
#include "json/json_object.h"
#include "platform/code_page.h"
#include "web/web_request.h"

namespace zl {
namespace {

const ControlRef kList{kMainWindow, kProductList};
const ControlRef kButton{kMainWindow, kDownloadButton};
const ControlRef kMainPicture{kMainWindow, kPictureBox};
const ControlRef kPreviewPicture{kPreviewWindow, kPictureBox};

// Seven question marks: what a code-page-936 body turns into when read as UTF-8.
constexpr std::string_view kMisreadMarker = "???????";

std::string_view AsChars(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Text MemberText(JsonObject& document, const Text& element_path, std::string_view member) {
  return TextTrim(document.GetText(TextConcat(element_path, member)));
}

Bytes FetchPicture(LoaderContext& context, const std::shared_ptr<const CatalogueEntry>& entry) {
  Bytes picture = WebRequest({.url = entry->img});
  context.catalogue.StorePicture(entry, picture);
  return picture;
}

// A picture fetched, kept in its entry and prepared for showing before anyone
// chose that entry.
struct PictureAhead {
  std::shared_ptr<const CatalogueEntry> entry;
  std::future<Bytes> picture;
};

// The list selects its first entry once it is filled, which waits for the
// user-interface thread; that entry's picture is fetched and decoded meanwhile.
std::shared_ptr<PictureAhead> FetchAhead(LoaderContext& context,
                                         std::shared_ptr<const CatalogueEntry> entry) {
  auto promise = std::make_shared<std::promise<Bytes>>();
  auto ahead = std::make_shared<PictureAhead>(PictureAhead{entry, promise->get_future()});
  context.toolkit.StartThread([&context, entry = std::move(entry), promise] {
    Bytes picture = FetchPicture(context, entry);
    context.toolkit.PreparePicture(picture);
    promise->set_value(std::move(picture));
  });
  return ahead;
}

// Shows the picture of the entry at `index`, taken from `ahead` when that is
// its entry's.
void ShowPreview(LoaderContext& context, int index, const std::shared_ptr<PictureAhead>& ahead) {
  Toolkit& toolkit = context.toolkit;
  const std::uint64_t request = ++context.latest_preview;
  const auto is_latest = [&] { return context.latest_preview.load() == request; };

  // An index past the end of the catalogue is treated as an entry without a picture.
  const std::shared_ptr<const CatalogueEntry> entry = context.catalogue.At(index);
  if (!entry || entry->img.empty()) {
    if (is_latest()) {
      toolkit.SetBytes(kMainPicture, Property::kPicture, {});
      toolkit.SetFlag(kButton, Property::kDisabled, true);
    }
    return;
  }
  if (index > 0) toolkit.SetFlag(kButton, Property::kDisabled, false);

  const bool fetched_ahead = ahead && ahead->entry == entry;
  Bytes picture = fetched_ahead ? ahead->picture.get() : FetchPicture(context, entry);
  // A slower, earlier download must not replace the picture of the latest choice.
  if (!is_latest()) {
    if (fetched_ahead) toolkit.PreparePicture({});  // nothing will show it now
    return;
  }
  toolkit.SetBytes(kMainPicture, Property::kPicture, std::move(picture));
  if (toolkit.IsLoaded(kPreviewPicture)) {
    toolkit.SetBytes(kPreviewPicture, Property::kPicture,
                     toolkit.GetBytes(kMainPicture, Property::kPicture));
  }
}

}  // namespace

Text DecodeCatalogue(const Bytes& first_body, const Text& address) {
  Text text = Utf8ToAnsi(first_body);
  // A code-page-936 catalogue reads as question marks in UTF-8: fetch it again and
  // take it as it is. A valid UTF-8 body that merely holds the run is left alone.
  if (TextFind(text, kMisreadMarker) != -1 && !IsValidUtf8(AsChars(first_body))) {
    text = TextFromBytes(WebRequest({.url = address}));
  }
  return text;
}

void LoadCatalogue(LoaderContext& context) {
  const Text text = DecodeCatalogue(WebRequest({.url = context.catalogue_address}), context.catalogue_address);
  ListCatalogue(context, text);
}

void ListCatalogue(LoaderContext& context, const Text& text) {
  JsonObject document;
  if (!document.Parse(text)) return;

  Toolkit& toolkit = context.toolkit;
  toolkit.ListClear(kList);
  context.catalogue.Clear();

  const int count = document.Count("data.group");
  std::shared_ptr<PictureAhead> ahead;
  for (int i = 1; i <= count; ++i) {
    const int position = i - 1;
    const Text element_path =
        TextConcat("data.group[", TextFromNumber(static_cast<double>(position)), "]");
    CatalogueEntry entry;
    entry.name = MemberText(document, element_path, ".name");
    if (entry.name.empty()) continue;
    entry.url = MemberText(document, element_path, ".url");
    entry.img = MemberText(document, element_path, ".img");
    entry.desc = MemberText(document, element_path, ".desc");
    // The item goes first: a choice of it before its entry is appended finds no
    // entry yet, which the preview loader treats as an entry without a picture.
    toolkit.ListAddItem(kList, entry.name, position);
    context.catalogue.Append(std::move(entry));
    // The first entry listed is the one selected once the list is filled.
    if (context.catalogue.Size() == 1 && !context.catalogue.At(0)->img.empty()) {
      ahead = FetchAhead(context, context.catalogue.At(0));
    }
  }

  toolkit.SetInt(kList, Property::kCurrentItem, 0);
  const int selected = toolkit.GetInt(kList, Property::kCurrentItem);
  toolkit.StartThread([&context, selected, ahead] { ShowPreview(context, selected, ahead); });
}

void LoadPreview(LoaderContext& context, int index) { ShowPreview(context, index, nullptr); }

}  // namespace zl
