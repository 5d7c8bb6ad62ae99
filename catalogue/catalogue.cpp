/*
 * Keeps the listed entries as compact texts in batches and makes a whole entry only when its
 * position is asked for. An entry handed out is remembered by a weak reference, so that all its
 * holders share one object. Entries with a picture are also owned by a list in order of showing,
 * which keeps them alive and lets the byte budget drop pictures from its far end. One mutex guards
 * all of this.
 */
#include "catalogue/catalogue.h"

#include <algorithm>
#include <utility>

namespace zl {
namespace {

// An entry's picture and validators let go, their memory with them.
void LetGo(CatalogueEntry& entry) {
  // The temporary takes the buffer and frees it at the end of the statement, whereas clearing
  // alone could keep the capacity.
  Bytes().swap(entry.picture);
  entry.picture_etag.clear();
  entry.picture_last_modified.clear();
}

}  // namespace

// Only the ends are stored, as each text starts where the one before it stops: sizes 4, 10, 0 and
// 3 give ends 4, 14 and 14, so img is empty and desc starts at 14. The ends are 32-bit, which
// bounds the first three texts together to less than 4 GiB.
EntryTexts::EntryTexts(std::string_view name, std::string_view url, std::string_view img, std::string_view desc)
    : name_end_(static_cast<std::uint32_t>(name.size())),
      url_end_(static_cast<std::uint32_t>(name.size() + url.size())),
      img_end_(static_cast<std::uint32_t>(name.size() + url.size() + img.size())) {
  texts_.reserve(img_end_ + desc.size());
  texts_.append(name).append(url).append(img).append(desc);
}

int Catalogue::Size() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(size_);
}

void Catalogue::Clear() {
  // Declared ahead of the locked block so that they are destroyed after the mutex is released.
  std::vector<std::vector<EntryTexts>> released;
  std::unordered_map<std::size_t, std::weak_ptr<CatalogueEntry>> made;
  std::list<std::shared_ptr<CatalogueEntry>> kept;
  {
    std::lock_guard lock(mutex_);
    released.swap(batches_);
    made.swap(made_);
    kept.swap(kept_);
    starts_.clear();
    size_ = 0;
    kept_bytes_ = 0;
  }
  // The entries go outside the lock; a worker's copy keeps its own alive.
}

void Catalogue::Append(CatalogueEntry entry) {
  auto made = std::make_shared<CatalogueEntry>(std::move(entry));
  std::lock_guard lock(mutex_);
  if (batches_.empty()) {
    batches_.emplace_back();
    starts_.push_back(size_);
  }
  batches_.back().emplace_back(*made);
  made_[size_++] = made;
  // An entry appended with a picture keeps it as one stored would.
  Keep(made);
}

void Catalogue::Append(std::vector<EntryTexts> entries) {
  if (entries.empty()) return;
  std::lock_guard lock(mutex_);
  // Taken as it is: a long batch is not copied, nor held twice while it moves.
  starts_.push_back(size_);
  size_ += entries.size();
  batches_.push_back(std::move(entries));
}

std::shared_ptr<const CatalogueEntry> Catalogue::At(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= size_) return nullptr;
  const auto position = static_cast<std::size_t>(index);
  std::weak_ptr<CatalogueEntry>& handed = made_[position];
  if (std::shared_ptr<CatalogueEntry> held = handed.lock()) return held;
  // The batch is the last one starting at or before the position. With starts 0 and 3, position 3
  // gives an upper bound of 2, so batch 1, offset 0. The first start is 0, so the subtraction
  // cannot go below zero.
  const std::size_t batch =
      static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
  const EntryTexts& texts = batches_[batch][position - starts_[batch]];
  // Made without a picture and none is lost: an entry still holding one is owned by kept_, so the
  // weak reference above would have found it.
  auto made = std::make_shared<CatalogueEntry>();
  made->name = texts.name();
  made->url = texts.url();
  made->img = texts.img();
  made->desc = texts.desc();
  handed = made;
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
    // Must come before the picture is replaced, while its old size can still be read; Keep then
    // adds the new one. Replacing 300 bytes by 500 takes a total of 1000 to 700, then 1200.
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
  // Copied under the lock, because another thread may replace or drop the picture as soon as it is
  // released.
  return {entry->picture, entry->picture_etag, entry->picture_last_modified};
}

std::size_t Catalogue::KeptPictureBytes() const {
  std::lock_guard lock(mutex_);
  return kept_bytes_;
}

// The entry must not be in kept_ already, or its bytes would count twice. With a budget of 100 and
// pictures of 60 and 30 kept, a new one of 50 makes 140; the 30 goes, then the 60, leaving 50.
void Catalogue::Keep(const std::shared_ptr<CatalogueEntry>& entry) {
  if (entry->picture.empty()) return;
  kept_.push_front(entry);
  kept_bytes_ += entry->picture.size();
  while (kept_bytes_ > picture_budget_ && kept_.size() > 1) {
    CatalogueEntry& oldest = *kept_.back();
    // The size is read before LetGo empties the picture, and the node is popped last because it
    // may be the entry's only owner.
    kept_bytes_ -= oldest.picture.size();
    LetGo(oldest);
    kept_.pop_back();
  }
}

}  // namespace zl
