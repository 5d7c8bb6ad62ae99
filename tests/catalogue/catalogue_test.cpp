// The pictures the entries keep stay within a budget, the most recently shown
// kept first; a picture let go takes its validators with it, so that its entry
// fetches it whole when chosen again.
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zl {
namespace {

class KeptPicturesTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kPicture = 1000;

  // Room for three pictures of kPicture bytes.
  KeptPicturesTest() : catalogue_(3 * kPicture) {
    for (int i = 0; i < 6; ++i) {
      CatalogueEntry entry;
      entry.name = std::to_string(i);
      catalogue_.Append(std::move(entry));
    }
  }

  void Store(int index, std::size_t size = kPicture) {
    catalogue_.StorePicture(catalogue_.At(index),
                            KeptPicture{Bytes(size, static_cast<std::uint8_t>(index)),
                                        "\"e" + std::to_string(index) + "\"", "Sat, 02 Jan 2027 10:00:00 GMT"});
  }

  // Which of the entries hold a picture, as a string of their indexes.
  std::string Holding() {
    std::string holding;
    for (int i = 0; i < catalogue_.Size(); ++i) {
      if (!catalogue_.At(i)->picture.empty()) holding += std::to_string(i);
    }
    return holding;
  }

  Catalogue catalogue_;
};

TEST_F(KeptPicturesTest, TheLongestShownGoFirstAndTheBudgetHolds) {
  const struct {
    const char* step;
    int entry;
    bool shown_again;  // PictureOf, as when the entry is chosen again; else a picture stored
    std::string holding;
  } steps[] = {
      {"three fit", 0, false, "0"},
      {"", 1, false, "01"},
      {"", 2, false, "012"},
      {"the fourth lets the first go", 3, false, "123"},
      {"shown again, 1 is the newest", 1, true, "123"},
      {"so 2 goes, the longest shown", 4, false, "134"},
      {"a picture replaced counts once", 4, false, "134"},
      {"", 5, false, "145"},
  };
  for (const auto& step : steps) {
    if (step.shown_again) {
      catalogue_.PictureOf(catalogue_.At(step.entry));
    } else {
      Store(step.entry);
    }
    EXPECT_EQ(Holding(), step.holding) << step.step;
    EXPECT_LE(catalogue_.KeptPictureBytes(), 3 * kPicture) << step.step;
    EXPECT_EQ(catalogue_.KeptPictureBytes(), step.holding.size() * kPicture) << step.step;
  }
}

TEST_F(KeptPicturesTest, APictureLetGoTakesItsValidatorsWithIt) {
  for (int i = 0; i < 4; ++i) Store(i);
  const KeptPicture gone = catalogue_.PictureOf(catalogue_.At(0));
  EXPECT_TRUE(gone.picture.empty());
  EXPECT_TRUE(gone.etag.empty());  // nothing to revalidate: fetched whole
  EXPECT_TRUE(gone.last_modified.empty());
  const KeptPicture kept = catalogue_.PictureOf(catalogue_.At(3));
  EXPECT_EQ(kept.picture, Bytes(kPicture, 3));
  EXPECT_EQ(kept.etag, "\"e3\"");
}

TEST_F(KeptPicturesTest, ALargePictureStaysAloneAndAnEmptyOneIsNoneKept) {
  Store(0);
  Store(1, 5 * kPicture);  // past the whole budget: the newest stays, alone
  EXPECT_EQ(Holding(), "1");
  Store(2);  // and goes for the next
  EXPECT_EQ(Holding(), "2");
  catalogue_.StorePicture(catalogue_.At(2), Bytes{});  // a failed download
  EXPECT_EQ(Holding(), "");
  EXPECT_EQ(catalogue_.KeptPictureBytes(), 0u);
  catalogue_.Clear();
  EXPECT_EQ(catalogue_.KeptPictureBytes(), 0u);
}

// Listed entries are kept as their texts and made whole when asked for: the
// same entry while anyone holds it (a worker, a kept picture), the same texts
// when made again.
TEST(CatalogueEntries, AreTheSameWhileHeldAndMadeAgainFromTheirTexts) {
  const struct {
    const char* what;
    Text name, url, img, desc;
  } cases[] = {
      {"every text", "\xD6\xF1\xE1\xB0", "http://127.0.0.1/a.zip", "http://127.0.0.1/a.gif", "\xCB\xB5\xC3\xF7"},
      {"empty ones between", "n", "", "http://127.0.0.1/b.gif", ""},
      {"only a name", "n", "", "", ""},
      {"a zero byte inside", Text("a\0b", 3), Text("\0", 1), "i", Text("d\0", 2)},
  };
  Catalogue catalogue(1000);
  // In two batches, as a loader hands them over.
  for (const std::size_t from : {std::size_t{0}, std::size_t{2}}) {
    std::vector<EntryTexts> batch;
    for (std::size_t i = from; i < from + 2; ++i)
      batch.emplace_back(cases[i].name, cases[i].url, cases[i].img, cases[i].desc);
    catalogue.Append(std::move(batch));
  }
  CatalogueEntry whole;
  whole.name = "whole";
  whole.url = "u";
  catalogue.Append(std::move(whole));
  ASSERT_EQ(catalogue.Size(), static_cast<int>(std::size(cases)) + 1);
  EXPECT_EQ(catalogue.At(static_cast<int>(std::size(cases)))->url, "u");
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const auto& c = cases[i];
    std::shared_ptr<const CatalogueEntry> held = catalogue.At(i);
    ASSERT_NE(held, nullptr) << c.what;
    EXPECT_EQ(catalogue.At(i), held) << c.what << ": held, the same entry";
    const std::weak_ptr<const CatalogueEntry> was = held;
    held.reset();
    EXPECT_TRUE(was.expired()) << c.what << ": let go, its memory goes";
    const std::shared_ptr<const CatalogueEntry> again = catalogue.At(i);
    EXPECT_EQ(again->name, c.name) << c.what;
    EXPECT_EQ(again->url, c.url) << c.what;
    EXPECT_EQ(again->img, c.img) << c.what;
    EXPECT_EQ(again->desc, c.desc) << c.what;
  }
  // One holding a picture stays, with it, through the kept pictures alone.
  catalogue.StorePicture(catalogue.At(1), KeptPicture{Bytes(10, 1), "\"e\"", ""});
  EXPECT_EQ(catalogue.At(1)->picture, Bytes(10, 1));
  EXPECT_EQ(catalogue.PictureOf(catalogue.At(1)).etag, "\"e\"");
  EXPECT_EQ(catalogue.At(-1), nullptr);
  EXPECT_EQ(catalogue.At(catalogue.Size()), nullptr);
}

}  // namespace
}  // namespace zl
