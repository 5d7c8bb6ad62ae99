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
  if (!entry) return;
  std::lock_guard lock(mutex_);
  // Entries are only ever made by Append, as mutable objects.
  std::const_pointer_cast<CatalogueEntry>(entry)->picture = std::move(picture);
}

}  // namespace zl
