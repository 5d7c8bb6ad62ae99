#pragma once
// The catalogue entries in list order: element k is item k of the product list.
// Shared by the loader's worker thread, the picture workers and the user-interface
// thread, so every access takes the lock, and entries are handed out with shared
// ownership: emptying the list never frees an entry a worker is still using.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/picture_limits.h"
#include "platform/text/text.h"

namespace zl {

struct CatalogueEntry {
  Text name;  // trimmed, never empty in a stored entry
  Text url;   // download address, may be empty
  Text img;   // preview picture address, empty for none
  Text desc;
  Bytes picture;  // the downloaded preview picture; written under the catalogue's lock
  // What the server said identifies that picture (its ETag and Last-Modified),
  // for asking it later whether the picture changed; empty when it said nothing.
  Text picture_etag;
  Text picture_last_modified;
};

// An entry's four texts in one allocation, as the catalogue keeps an entry
// until it is asked for: a catalogue of 100,000 entries listed costs about
// half the memory that whole entries would.
class EntryTexts {
 public:
  EntryTexts(std::string_view name, std::string_view url, std::string_view img, std::string_view desc);
  explicit EntryTexts(const CatalogueEntry& entry) : EntryTexts(entry.name, entry.url, entry.img, entry.desc) {}

  std::string_view name() const { return std::string_view(texts_).substr(0, name_end_); }
  std::string_view url() const { return std::string_view(texts_).substr(name_end_, url_end_ - name_end_); }
  std::string_view img() const { return std::string_view(texts_).substr(url_end_, img_end_ - url_end_); }
  std::string_view desc() const { return std::string_view(texts_).substr(img_end_); }

 private:
  Text texts_;  // one after another
  std::uint32_t name_end_;
  std::uint32_t url_end_;
  std::uint32_t img_end_;
};

// A copy of an entry's picture and its validators.
struct KeptPicture {
  Bytes picture;
  Text etag;
  Text last_modified;
};

// The pictures the entries keep have a budget: past it, the pictures shown
// longest ago are let go, with their validators.
class Catalogue {
 public:
  explicit Catalogue(std::size_t picture_budget = kKeptPictureBudget) : picture_budget_(picture_budget) {}

  int Size() const;
  // Releases every entry that no worker still holds.
  void Clear();
  void Append(CatalogueEntry entry);
  // Appends the entries in order, under one lock.
  void Append(std::vector<EntryTexts> entries);
  // The entry at a 0-based position, or null when the position is outside the
  // list. Asked again while a holder keeps it (a worker, a kept picture), the
  // same entry; else it is made again from its texts.
  std::shared_ptr<const CatalogueEntry> At(int index) const;
  // Stores a downloaded picture in an entry, which may no longer be listed.
  // The picture forgets the validators of the one it replaces.
  void StorePicture(const std::shared_ptr<const CatalogueEntry>& entry, Bytes picture);
  // Stores a picture with the validators its response carried. The picture is
  // then the most recently shown.
  void StorePicture(const std::shared_ptr<const CatalogueEntry>& entry, KeptPicture picture);
  // A copy of the picture an entry holds, with its validators; empty for none.
  // Asked when the entry is shown again: its picture becomes the most recently shown.
  KeptPicture PictureOf(const std::shared_ptr<const CatalogueEntry>& entry);
  // The bytes of all pictures kept.
  std::size_t KeptPictureBytes() const;

 private:
  // Under the lock: `entry` to the front of the kept, or out of them when it
  // holds no picture; then the longest shown go until the budget holds, all but
  // the front one, which stays however large.
  void Keep(const std::shared_ptr<CatalogueEntry>& entry);

  mutable std::mutex mutex_;
  // The listed entries' texts in the batches they came in, each kept as it was
  // handed over; batch k starts at list position starts_[k].
  std::vector<std::vector<EntryTexts>> batches_;
  std::vector<std::size_t> starts_;
  std::size_t size_ = 0;
  // The entries handed out, by position, while someone holds them.
  mutable std::unordered_map<std::size_t, std::weak_ptr<CatalogueEntry>> made_;
  const std::size_t picture_budget_;
  std::list<std::shared_ptr<CatalogueEntry>> kept_;  // the entries holding a picture, most recently shown first
  std::size_t kept_bytes_ = 0;
};

}  // namespace zl
