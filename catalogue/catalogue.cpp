#include "catalogue/catalogue.h"

#include <algorithm>
#include <utility>

namespace zl {
namespace {

// An entry's picture and validators let go, their memory with them.
void LetGo(CatalogueEntry& entry) {
  Bytes().swap(entry.picture);
  entry.picture_etag.clear();
  entry.picture_last_modified.clear();
}

}  // namespace

EntryTexts::EntryTexts(std::string_view name, std::string_view url, std::string_view img, std::string_view desc)
    : name_end_(static_cast<std::uint32_t>(name.size())),
      url_end_(static_cast<std::uint32_t>(name.size() + url.size())),
      img_end_(static_cast<std::uint32_t>(name.size() + url.size() + img.size())) {
  texts_.reserve(img_end_ + desc.size());
  texts_.append(name).append(url).append(img).append(desc);
}

int Catalogue::Size() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}

void Catalogue::Clear() {
  std::vector<Listed> released;
  std::list<std::shared_ptr<CatalogueEntry>> kept;
  {
    std::lock_guard lock(mutex_);
    released.swap(entries_);
    kept.swap(kept_);
    kept_bytes_ = 0;
  }
  // The entries go outside the lock; a worker's copy keeps its own alive.
}

void Catalogue::Append(CatalogueEntry entry) {
  auto made = std::make_shared<CatalogueEntry>(std::move(entry));
  std::lock_guard lock(mutex_);
  entries_.push_back({EntryTexts(*made), made});
  // An entry appended with a picture keeps it as one stored would.
  Keep(made);
}

void Catalogue::Append(std::vector<EntryTexts> entries) {
  std::lock_guard lock(mutex_);
  // Grown by half at least: a slow catalogue comes in many small batches.
  const std::size_t wanted = entries_.size() + entries.size();
  if (entries_.capacity() < wanted) entries_.reserve(std::max(wanted, entries_.size() + entries_.size() / 2));
  for (EntryTexts& texts : entries) entries_.push_back({std::move(texts), {}});
}

std::shared_ptr<const CatalogueEntry> Catalogue::At(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
  const Listed& listed = entries_[static_cast<std::size_t>(index)];
  if (std::shared_ptr<CatalogueEntry> held = listed.made.lock()) return held;
  auto made = std::make_shared<CatalogueEntry>();
  made->name = listed.texts.name();
  made->url = listed.texts.url();
  made->img = listed.texts.img();
  made->desc = listed.texts.desc();
  listed.made = made;
  return made;
}

void Catalogue::StorePicture(const std::shared_ptr<const CatalogueEntry>& entry, Bytes picture) {
  StorePicture(entry, KeptPicture{std::move(picture), {}, {}});
}

void Catalogue::StorePicture(const std::shared_ptr<const CatalogueEntry>& entry, KeptPicture picture) {
  if (!entry) return;
  std::lock_guard lock(mutex_);
  // Entries are only ever made by Append, as mutable objects.
  CatalogueEntry& stored = *std::const_pointer_cast<CatalogueEntry>(entry);
  const auto shared = std::const_pointer_cast<CatalogueEntry>(entry);
  auto found = std::find(kept_.begin(), kept_.end(), shared);
  if (found != kept_.end()) {
    kept_bytes_ -= stored.picture.size();
    kept_.erase(found);
  }
  stored.picture = std::move(picture.picture);
  stored.picture_etag = std::move(picture.etag);
  stored.picture_last_modified = std::move(picture.last_modified);
  Keep(shared);
}

KeptPicture Catalogue::PictureOf(const std::shared_ptr<const CatalogueEntry>& entry) {
  if (!entry) return {};
  std::lock_guard lock(mutex_);
  const auto shared = std::const_pointer_cast<CatalogueEntry>(entry);
  auto found = std::find(kept_.begin(), kept_.end(), shared);
  if (found != kept_.end()) kept_.splice(kept_.begin(), kept_, found);
  return {entry->picture, entry->picture_etag, entry->picture_last_modified};
}

std::size_t Catalogue::KeptPictureBytes() const {
  std::lock_guard lock(mutex_);
  return kept_bytes_;
}

void Catalogue::Keep(const std::shared_ptr<CatalogueEntry>& entry) {
  if (entry->picture.empty()) return;
  kept_.push_front(entry);
  kept_bytes_ += entry->picture.size();
  while (kept_bytes_ > picture_budget_ && kept_.size() > 1) {
    CatalogueEntry& oldest = *kept_.back();
    kept_bytes_ -= oldest.picture.size();
    LetGo(oldest);
    kept_.pop_back();
  }
}

}  // namespace zl
