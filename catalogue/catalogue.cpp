#include "catalogue/catalogue.h"

namespace zl {

int Catalogue::Size() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}

void Catalogue::Clear() {
  std::vector<std::shared_ptr<CatalogueEntry>> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(entries_);
  }
  // The entries go outside the lock; a worker's copy keeps its own alive.
}

void Catalogue::Append(CatalogueEntry entry) {
  auto stored = std::make_shared<CatalogueEntry>(std::move(entry));
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(stored));
}

std::shared_ptr<const CatalogueEntry> Catalogue::At(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
  return entries_[static_cast<std::size_t>(index)];
}

void Catalogue::StorePicture(const std::shared_ptr<const CatalogueEntry>& entry, Bytes picture) {
  StorePicture(entry, KeptPicture{std::move(picture), {}, {}});
}

void Catalogue::StorePicture(const std::shared_ptr<const CatalogueEntry>& entry, KeptPicture picture) {
  if (!entry) return;
  std::lock_guard lock(mutex_);
  // Entries are only ever made by Append, as mutable objects.
  CatalogueEntry& stored = *std::const_pointer_cast<CatalogueEntry>(entry);
  stored.picture = std::move(picture.picture);
  stored.picture_etag = std::move(picture.etag);
  stored.picture_last_modified = std::move(picture.last_modified);
}

KeptPicture Catalogue::PictureOf(const std::shared_ptr<const CatalogueEntry>& entry) const {
  if (!entry) return {};
  std::lock_guard lock(mutex_);
  return {entry->picture, entry->picture_etag, entry->picture_last_modified};
}

}  // namespace zl
