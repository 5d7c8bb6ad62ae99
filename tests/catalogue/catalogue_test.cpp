// The pictures the entries keep stay within a budget, the most recently shown
// kept first; a picture let go takes its validators with it, so that its entry
// fetches it whole when chosen again.
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace zl
