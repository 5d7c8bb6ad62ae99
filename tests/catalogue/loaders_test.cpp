#include "catalogue/loaders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "app/main_window.h"
#include "app/preview_window.h"
#include "app/process_state.h"
#include "app/window_controls.h"
#include "platform/text/code_page.h"
#include "platform/headless/headless_toolkit.h"
#include "tests/support/image_magick.h"
#include "tests/support/test_server.h"
#include "tests/support/standard_error_capture.h"
#include "web/http_request.h"
#include "web/web_request.h"

namespace zl {
namespace {

namespace fs = std::filesystem;

const ControlRef kList = main_window::Control(main_window::kProductList);
const ControlRef kButton = main_window::Control(main_window::kDownloadButton);
const ControlRef kMainPicture = main_window::Control(main_window::kPictureBox);
const ControlRef kPreviewPicture = preview_window::Control(preview_window::kPictureBox);

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

class LoadersTest : public ::testing::Test {
 protected:
  // One server for the suite; each test serves from a folder of its own.
  static void SetUpTestSuite() {
    InitHttp();
    // The process id keeps test processes running at the same time out of each other's folders.
    suite_root_ = new fs::path(fs::temp_directory_path() / ("zl-loaders-" + std::to_string(::getpid())));
    fs::create_directories(*suite_root_);
    server_ = new TestServer(TestServerOptions{.root = suite_root_->string()});
  }

  static void TearDownTestSuite() {
    // The server goes before the folder it serves from.
    delete server_;
    fs::remove_all(*suite_root_);
    delete suite_root_;
  }

  void SetUp() override {
    // The leading slash suits URLs. For file paths it is cut off with substr(1), because joining a
    // path that starts with a slash would replace suite_root_ instead of extending it.
    folder_ = std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(*suite_root_ / folder_.substr(1) / "photo");
    // The program's own windows, with no workers of their own: the tests run the loaders.
    toolkit_.RegisterWindow(MainWindowDesign(toolkit_, process_, Loaders{}));
    toolkit_.RegisterWindow(PreviewWindowDesign(toolkit_, process_.hover));
    toolkit_.LoadWindow(main_window::kWindow);
    // What the list shows before any load; the failure test expects exactly this to remain.
    design_time_items_ = ListTexts();
    ASSERT_FALSE(design_time_items_.empty());
  }

  // Workers use the fixture's members and its served files, so they must end before the test does.
  void TearDown() override { toolkit_.WaitForThreads(); }

  // Serves `bytes` at `path` in this test's folder.
  void Serve(const std::string& path, std::string_view bytes) {
    // The path must begin with a slash, as it is appended to the folder name. An existing file is
    // replaced, which lets table tests reuse one address. The temporary stream closes at the end
    // of the statement, so the file is complete before a request can ask for it.
    std::ofstream(*suite_root_ / (folder_.substr(1) + path), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string Url(const std::string& path) const { return server_->Url(folder_ + path); }

  int RequestCount(const std::string& path) {
    // Asks the server for its own tally. It runs on across the cases of a test, so tests that load
    // an address repeatedly compare it with an earlier reading.
    return std::stoi(TextFromBytes(WebRequest({.url = server_->Url("/_count?path=" + folder_ + path)})));
  }

  // A UTF-8 catalogue document of (name, img) pairs.
  static std::string Document(const std::vector<std::pair<std::string, std::string>>& entries,
                              const std::string& extra_desc = "") {
    // The name is inserted as raw JSON, so callers bring their own quotes and can also pass a
    // number such as 7. Image address and description are quoted here and not escaped. The
    // download address carries the position: the third entry gets d2.zip.
    std::string json = R"({"data":{"group":[)";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) json += ",";
      json += R"({"name":)" + entries[i].first + R"(,"url":"http://127.0.0.1/d)" + std::to_string(i) +
              R"(.zip","img":")" + entries[i].second + R"(","desc":")" + extra_desc + R"("})";
    }
    return json + "]}}";
  }

  // Runs the catalogue loader to its end, and the preview loader it starts.
  void LoadCatalogueFrom(const std::string& path) {
    // Kept in a member because workers go on using the context after LoadCatalogue returns.
    // Assigning destroys the previous one, so no earlier worker may still be running.
    context_ = std::make_unique<LoaderContext>(toolkit_, catalogue_, ControlsForLoaders(), Url(path));
    LoadCatalogue(*context_);
    toolkit_.WaitForThreads();
  }

  // The user chooses the list's item at `index`, and its handler runs the
  // preview loader: here, or on a worker of its own.
  void Choose(int index) {
    toolkit_.SetInt(kList, Property::kCurrentItem, index);
    LoadPreview(*context_, index);
  }
  void ChooseInBackground(int index) {
    toolkit_.SetInt(kList, Property::kCurrentItem, index);
    toolkit_.StartThread([this, index] { LoadPreview(*context_, index); });
  }
  // An item the list holds beyond the catalogue, as while the list is filled.
  int ItemWithoutEntry() {
    toolkit_.ListAddItem(kList, Text("extra"), 99);
    return static_cast<int>(toolkit_.ListItems(kList).size()) - 1;
  }

  std::vector<Text> ListTexts() {
    std::vector<Text> texts;
    for (const ListItem& item : toolkit_.ListItems(kList)) texts.push_back(item.text);
    return texts;
  }

  static inline fs::path* suite_root_ = nullptr;
  static inline TestServer* server_ = nullptr;
  std::string folder_;
  ProcessState process_;
  // Refers into process_, which must therefore be declared before it.
  Catalogue& catalogue_ = process_.catalogue;
  std::vector<Text> design_time_items_;
  std::unique_ptr<LoaderContext> context_;
  // Last, so that its destructor joins the workers before what they use goes.
  HeadlessToolkit toolkit_;
};

TEST_F(LoadersTest, Utf8CatalogueListsChineseTitlesAfterOneRequest) {
  Serve("/photo/a.png", "picture-a");
  Serve("/photo/down.txt", Document({{R"("竹岚记事本")", Url("/photo/a.png")}, {R"("截图工具")", ""}}));
  LoadCatalogueFrom("/photo/down.txt");

  EXPECT_EQ(toolkit_.ListItems(kList), (std::vector<ListItem>{{Cp936("竹岚记事本"), 0}, {Cp936("截图工具"), 1}}));
  ASSERT_EQ(catalogue_.Size(), 2);
  EXPECT_EQ(catalogue_.At(1)->name, Cp936("截图工具"));
  EXPECT_EQ(catalogue_.At(0)->url, "http://127.0.0.1/d0.zip");
  EXPECT_EQ(RequestCount("/photo/down.txt"), 1);
  // The first entry is selected and shown, and the button keeps its design state.
  EXPECT_EQ(toolkit_.GetInt(kList, Property::kCurrentItem), 0);
  EXPECT_EQ(toolkit_.GetBytes(kMainPicture, Property::kPicture), BytesOf("picture-a"));
  EXPECT_EQ(catalogue_.At(0)->picture, BytesOf("picture-a"));
  EXPECT_EQ(toolkit_.GetInt(kButton, Property::kDisabled), 1);
  // Its picture was fetched and prepared while the list filled, and only once.
  EXPECT_EQ(RequestCount("/photo/a.png"), 1);
  EXPECT_EQ(toolkit_.PreparedPictures(), std::vector<Bytes>{BytesOf("picture-a")});
  EXPECT_EQ(toolkit_.StartedThreadCount(), 2);
}

// A screen reader names the picture box after the chosen product and reads its
// description; an index without an entry leaves both empty.
TEST_F(LoadersTest, ThePictureBoxIsNamedAndDescribedByTheChosenEntry) {
  Serve("/photo/a.png", "picture-a");
  Serve("/photo/down.txt", Document({{R"("竹岚记事本")", Url("/photo/a.png")}, {R"("截图工具")", ""}}, "好用的工具"));
  LoadCatalogueFrom("/photo/down.txt");
  EXPECT_EQ(toolkit_.AccessibleNameOf(kMainPicture), Cp936("竹岚记事本"));
  EXPECT_EQ(toolkit_.AccessibleDescriptionOf(kMainPicture), Cp936("好用的工具"));
  Choose(1);
  EXPECT_EQ(toolkit_.AccessibleNameOf(kMainPicture), Cp936("截图工具"));
  Choose(ItemWithoutEntry());
  EXPECT_EQ(toolkit_.AccessibleNameOf(kMainPicture), Text{});
  EXPECT_EQ(toolkit_.AccessibleDescriptionOf(kMainPicture), Text{});
}

TEST_F(LoadersTest, OnlyTheFirstEntrysPictureIsFetchedAhead) {
  // The first entry has no picture: the second one's is not fetched for it.
  Serve("/photo/b.png", "picture-b");
  Serve("/photo/down.txt", Document({{R"("无图")", ""}, {R"("有图")", Url("/photo/b.png")}}));
  LoadCatalogueFrom("/photo/down.txt");

  EXPECT_EQ(RequestCount("/photo/b.png"), 0);
  EXPECT_TRUE(toolkit_.PreparedPictures().empty());
  EXPECT_TRUE(toolkit_.GetBytes(kMainPicture, Property::kPicture).empty());
  EXPECT_EQ(toolkit_.GetInt(kButton, Property::kDisabled), 1);
}

TEST_F(LoadersTest, AChoiceMadeWhileTheFirstPictureIsFetchedWinsAndDropsIt) {
  Serve("/photo/a.png", "picture-a");
  Serve("/photo/b.png", "picture-b");
  Serve("/photo/down.txt", Document({{R"("甲")", Url("/photo/a.png?delay_ms=500")}, {R"("乙")", Url("/photo/b.png")}}));
  context_ = std::make_unique<LoaderContext>(toolkit_, catalogue_, ControlsForLoaders(), Url("/photo/down.txt"));
  toolkit_.StartThread([this] { LoadCatalogue(*context_); });
  // The list is filled long before the first picture comes.
  for (int i = 0; i < 200 && catalogue_.Size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Choose(1);
  toolkit_.WaitForThreads();

  EXPECT_EQ(toolkit_.GetBytes(kMainPicture, Property::kPicture), BytesOf("picture-b"));
  // The first picture arrived after the choice: abandoned, so its entry keeps
  // none, nothing was prepared from it, and what was prepared is dropped.
  EXPECT_TRUE(catalogue_.At(0)->picture.empty());
  EXPECT_EQ(toolkit_.PreparedPictures(), (std::vector<Bytes>{Bytes{}, Bytes{}}));
}

// Workers start in any order: the first preview's may start only after the user
// has chosen again. The later choice keeps the box and the button, and the
// first picture's download is dropped.
TEST_F(LoadersTest, AFirstPreviewThatStartsLateGivesWayToALaterChoice) {
  Serve("/photo/a.png", "picture-a");
  // Long enough that only a download left running would bring it. The second
  // entry has no picture, so that its choice starts no worker of its own.
  Serve("/photo/down.txt", Document({{R"("甲")", Url("/photo/a.png?delay_ms=5000")}, {R"("乙")", ""}}));
  context_ = std::make_unique<LoaderContext>(toolkit_, catalogue_, ControlsForLoaders(), Url("/photo/down.txt"));
  toolkit_.HoldThreads(true);  // the first picture's download and its preview wait
  LoadCatalogue(*context_);
  ASSERT_EQ(toolkit_.GetInt(kList, Property::kCurrentItem), 0);
  toolkit_.SetFlag(kButton, Property::kDisabled, false);
  Choose(1);
  ASSERT_EQ(toolkit_.GetInt(kButton, Property::kDisabled), 1);
  toolkit_.HoldThreads(false);
  toolkit_.WaitForThreads();

  EXPECT_EQ(toolkit_.GetInt(kList, Property::kCurrentItem), 1);
  EXPECT_TRUE(toolkit_.GetBytes(kMainPicture, Property::kPicture).empty());
  EXPECT_EQ(toolkit_.AccessibleNameOf(kMainPicture), Cp936("乙"));
  EXPECT_EQ(toolkit_.GetInt(kButton, Property::kDisabled), 1);
  EXPECT_TRUE(catalogue_.At(0)->picture.empty()) << "the first picture's download ran on";
}

// The body that read as question marks is taken as it is: no second request.
TEST_F(LoadersTest, CodePage936CatalogueIsReadAsItIsFromItsOneRequest) {
  const Text title = Cp936("竹岚软件下载");  // 12 bytes, none of them valid UTF-8
  Serve("/photo/down.txt", TextConcat(R"({"data":{"group":[{"name":")", title, R"("}]}})"));
  LoadCatalogueFrom("/photo/down.txt");

  EXPECT_EQ(ListTexts(), std::vector<Text>{title});
  EXPECT_EQ(RequestCount("/photo/down.txt"), 1);
}

TEST_F(LoadersTest, QuestionMarksDecideTheFallbackOnlyForInvalidUtf8) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<Text> titles;
    int requests;
  };
  const Text six = Cp936("中文中");  // six invalid bytes: six question marks
  const Case cases[] = {
      {"a page in code page 936 that is not JSON", TextConcat("<html>", Cp936("竹岚软件下载出错"), "</html>"),
       design_time_items_, 1},
      {"valid UTF-8 holding seven question marks", Document({{R"("竹岚")", ""}}, "???????"), {Cp936("竹岚")}, 1},
      {"six question marks from code page 936",
       TextConcat(R"({"data":{"group":[{"name":")", six, R"("}]}})"),
       {"??????"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve("/photo/down.txt", c.body);
    const int before = RequestCount("/photo/down.txt");
    catalogue_.Clear();
    LoadCatalogueFrom("/photo/down.txt");
    EXPECT_EQ(ListTexts(), c.titles);
    EXPECT_EQ(RequestCount("/photo/down.txt") - before, c.requests);
  }
}

TEST_F(LoadersTest, AZeroByteEndsTheTextOnEitherRoad) {
  // The length 8 is given because the literal begins with a zero byte: that zero and the seven
  // characters of "{broken". Without it the string would be empty.
  const std::string utf8 = Document({{R"("甲")", ""}}) + std::string("\0{broken", 8);
  Serve("/photo/utf8.txt", utf8);
  LoadCatalogueFrom("/photo/utf8.txt");
  EXPECT_EQ(ListTexts(), std::vector<Text>{Cp936("甲")});

  // Twelve invalid bytes again, to send this document down the code-page-936 road.
  const Text title = Cp936("竹岚软件下载");
  Serve("/photo/gbk.txt",
        TextConcat(R"({"data":{"group":[{"name":")", title, R"("}]}})", std::string("\0\xFF\xFF", 3)));
  LoadCatalogueFrom("/photo/gbk.txt");
  EXPECT_EQ(ListTexts(), std::vector<Text>{title});

  // A zero inside the document cuts it short: no JSON, nothing changes.
  Serve("/photo/cut.txt", std::string(R"({"data":{"gr)") + std::string("\0", 1) + R"(oup":[]}})");
  const std::vector<Text> before = ListTexts();
  LoadCatalogueFrom("/photo/cut.txt");
  EXPECT_EQ(ListTexts(), before);
}

TEST_F(LoadersTest, SkippedNamesKeepTheirDocumentPositionAsItemValue) {
  Serve("/photo/down.txt", Document({{R"("X")", ""}, {R"("  ")", ""}, {R"("Y")", ""}}));
  LoadCatalogueFrom("/photo/down.txt");

  EXPECT_EQ(toolkit_.ListItems(kList), (std::vector<ListItem>{{"X", 0}, {"Y", 2}}));
  ASSERT_EQ(catalogue_.Size(), 2);
  EXPECT_EQ(catalogue_.At(1)->name, "Y");
  EXPECT_EQ(catalogue_.At(1)->url, "http://127.0.0.1/d2.zip");
}

// Each change of the list is a wake-up of the user-interface thread: a long
// catalogue goes in a few batches, the first entry in one of its own, then
// one for every 200 ms of reading at most.
TEST_F(LoadersTest, ALongCatalogueFillsTheListInAFewChanges) {
  constexpr int kEntries = 5000;
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < kEntries; ++i) entries.push_back({"\"" + std::to_string(i) + "\"", ""});
  Serve("/photo/down.txt", Document(entries));
  const int before = toolkit_.ListChangeCount(kList);
  const auto started = std::chrono::steady_clock::now();
  LoadCatalogueFrom("/photo/down.txt");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

  const std::vector<ListItem> items = toolkit_.ListItems(kList);
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) ASSERT_EQ(items[static_cast<std::size_t>(i)], (ListItem{std::to_string(i), i}));
  EXPECT_EQ(catalogue_.Size(), kEntries);
  // The clear, the first entry, the rest.
  EXPECT_LE(toolkit_.ListChangeCount(kList) - before, 3 + took.count() / 200) << took.count() << " ms";
}

TEST_F(LoadersTest, NamesAreTrimmedOfBlanksOnlyAndNumbersListAsText) {
  // The second name is wrapped in full-width spaces, which count as blanks and go. Tab, carriage
  // return and line feed do not, so the third name keeps them. The unquoted 7 is a JSON number.
  Serve("/photo/down.txt", Document({{R"("  甲  ")", ""}, {R"("　乙　")", ""}, {R"("\t丙\r\n")", ""}, {"7", ""}}));
  LoadCatalogueFrom("/photo/down.txt");

  EXPECT_EQ(ListTexts(), (std::vector<Text>{Cp936("甲"), Cp936("乙"), Cp936("\t丙\r\n"), "7"}));
}

// Failures change nothing the user sees; one line on standard error names the
// address and why.
TEST_F(LoadersTest, FailuresLeaveTheDesignTimeItemAndSayWhyOnStandardError) {
  struct Case {
    const char* what;
    std::string address;
    std::string reason;  // how the line ends
  };
  Serve("/photo/page.html", "<html><body>Not Found</body></html>");
  Serve("/photo/empty.txt", "");
  // Covers the ways to fail: no connection, a body that is not JSON, an empty body, and error
  // statuses, where the status is the reason given whatever the body holds.
  const Case cases[] = {
      {"unreachable server", "http://127.0.0.1:1/photo/down.txt", "Couldn't connect to server"},
      {"not JSON", Url("/photo/page.html"), "not JSON"},
      {"empty body", Url("/photo/empty.txt"), "not JSON"},
      {"missing file", Url("/photo/none.txt"), "HTTP status 404"},
      {"server error", server_->Url("/_body?status=500&text=oops"), "HTTP status 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A context local to the loop is enough, because a failed load starts no thread that could
    // outlive it; the zero thread count below checks that.
    LoaderContext context(toolkit_, catalogue_, ControlsForLoaders(), c.address);
    StandardErrorCapture error;
    LoadCatalogue(context);
    const std::string line = error.Finish();
    EXPECT_EQ(ListTexts(), design_time_items_);
    EXPECT_EQ(catalogue_.Size(), 0);
    EXPECT_EQ(toolkit_.StartedThreadCount(), 0);
    // rfind with start position 0 can match at the beginning only, so this tests the prefix.
    EXPECT_EQ(line.rfind("zhulan-preview: the catalogue " + c.address + " was not loaded: ", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(c.reason + "\n")) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  }
}

// Notepad and others save UTF-8 with a byte-order mark: a leading one is
// dropped, one elsewhere stays what it was.
TEST_F(LoadersTest, ALeadingByteOrderMarkIsDropped) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string document = Document({{R"("竹岚记事本")", ""}, {R"("截图工具")", ""}});
  struct Case {
    const char* what;
    std::string body;
    std::vector<Text> titles;
  };
  // Inside a title the mark is an ordinary character that code page 936 lacks, hence the question
  // mark before the name.
  const Case cases[] = {
      {"no mark", document, {Cp936("竹岚记事本"), Cp936("截图工具")}},
      {"a leading mark", bom + document, {Cp936("竹岚记事本"), Cp936("截图工具")}},
      {"a mark inside a title", Document({{"\"" + bom + "甲\"", ""}}), {Cp936("?甲")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve("/photo/down.txt", c.body);
    const int before = RequestCount("/photo/down.txt");
    StandardErrorCapture error;
    LoadCatalogueFrom("/photo/down.txt");
    EXPECT_EQ(ListTexts(), c.titles);
    // One request each: neither a leading mark nor the lone question mark sets off the second
    // fetch.
    EXPECT_EQ(RequestCount("/photo/down.txt") - before, 1);
    EXPECT_EQ(error.Finish(), "");
  }
  // A leading mark before anything but JSON is still no catalogue.
  Serve("/photo/mark.txt", bom);
  // Once the mark is dropped nothing is left, and an empty text is not JSON.
  StandardErrorCapture error;
  LoadCatalogueFrom("/photo/mark.txt");
  EXPECT_TRUE(error.Finish().ends_with("not JSON\n"));
}

TEST_F(LoadersTest, EmptyGroupClearsTheListPictureAndButton) {
  toolkit_.SetBytes(kMainPicture, Property::kPicture, BytesOf("old"));
  toolkit_.SetFlag(kButton, Property::kDisabled, false);
  Serve("/photo/down.txt", R"({"data":{"group":[]}})");
  StandardErrorCapture error;
  LoadCatalogueFrom("/photo/down.txt");

  EXPECT_TRUE(error.Finish().ends_with(" was not loaded: it lists no products (no named entry in data.group)\n"));
  EXPECT_TRUE(toolkit_.ListItems(kList).empty());
  EXPECT_EQ(toolkit_.GetInt(kList, Property::kCurrentItem), -1);
  EXPECT_EQ(catalogue_.Size(), 0);
  EXPECT_TRUE(toolkit_.GetBytes(kMainPicture, Property::kPicture).empty());
  EXPECT_EQ(toolkit_.GetInt(kButton, Property::kDisabled), 1);
}

// Starts each test from a loaded catalogue of five entries: 0 and 2 have quick pictures, 1 has one
// delayed by 600 ms, 3 has none, and 4 points to an address that cannot be reached. After SetUp
// entry 0 is selected, picture-a is shown and the button is disabled.
class PreviewLoaderTest : public LoadersTest {
 protected:
  void SetUp() override {
    LoadersTest::SetUp();
    Serve("/photo/a.png", "picture-a");
    Serve("/photo/b.png", "picture-b");
    Serve("/photo/c.png", "picture-c");
    Serve("/photo/down.txt", Document({{R"("甲")", Url("/photo/a.png")},
                                       {R"("乙")", Url("/photo/b.png?delay_ms=600")},
                                       {R"("丙")", Url("/photo/c.png")},
                                       {R"("无图")", ""},
                                       {R"("坏图")", "http://127.0.0.1:1/photo/unreachable.png"}}));
    LoadCatalogueFrom("/photo/down.txt");
  }

  Bytes MainPicture() { return toolkit_.GetBytes(kMainPicture, Property::kPicture); }
  int ButtonDisabled() { return toolkit_.GetInt(kButton, Property::kDisabled); }
};

TEST_F(PreviewLoaderTest, SecondEntryEnablesTheButtonBeforeItsPictureArrives) {
  ChooseInBackground(1);
  // The picture is delayed by the server; the button changes at once.
  for (int i = 0; i < 200 && ButtonDisabled() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ButtonDisabled(), 0);
  EXPECT_EQ(MainPicture(), BytesOf("picture-a"));
  toolkit_.WaitForThreads();
  EXPECT_EQ(MainPicture(), BytesOf("picture-b"));
}

TEST_F(PreviewLoaderTest, EntriesWithoutPictureOrOutOfRangeClearAndDisable) {
  for (int index : {3, -1, ItemWithoutEntry()}) {
    SCOPED_TRACE(index);
    toolkit_.SetBytes(kMainPicture, Property::kPicture, BytesOf("old"));
    toolkit_.SetFlag(kButton, Property::kDisabled, false);
    Choose(index);
    EXPECT_TRUE(MainPicture().empty());
    EXPECT_EQ(ButtonDisabled(), 1);
  }
}

TEST_F(PreviewLoaderTest, FailedPictureEmptiesBoxAndEntryButKeepsTheButton) {
  catalogue_.StorePicture(catalogue_.At(4), BytesOf("stale"));
  Choose(4);
  EXPECT_TRUE(MainPicture().empty());
  EXPECT_TRUE(catalogue_.At(4)->picture.empty());
  EXPECT_EQ(ButtonDisabled(), 0);
}

TEST_F(PreviewLoaderTest, SameEntryTwiceDownloadsTwice) {
  const int before = RequestCount("/photo/c.png");
  Choose(2);
  Choose(2);
  EXPECT_EQ(RequestCount("/photo/c.png") - before, 2);
  EXPECT_EQ(MainPicture(), BytesOf("picture-c"));
}

TEST_F(PreviewLoaderTest, LatestChoiceWinsOverASlowEarlierDownload) {
  ChooseInBackground(1);  // delayed by the server
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Choose(2);
  EXPECT_EQ(MainPicture(), BytesOf("picture-c"));
  toolkit_.WaitForThreads();
  EXPECT_EQ(MainPicture(), BytesOf("picture-c"));
  // The slow download arrived after the later choice: abandoned, its entry
  // keeps no picture.
  EXPECT_TRUE(catalogue_.At(1)->picture.empty());
}

// A choice whose worker starts after the next choice's has been shown: the list's
// choice stays in the box, and the button follows it.
TEST_F(PreviewLoaderTest, AnEarlierChoiceThatStartsLateGivesWayToTheLaterOne) {
  toolkit_.HoldThreads(true);
  ChooseInBackground(1);
  Choose(3);  // no picture: the box empties and the button is disabled
  ASSERT_TRUE(MainPicture().empty());
  toolkit_.HoldThreads(false);
  toolkit_.WaitForThreads();
  EXPECT_TRUE(MainPicture().empty());
  EXPECT_EQ(ButtonDisabled(), 1);
  EXPECT_EQ(toolkit_.AccessibleNameOf(kMainPicture), Cp936("无图"));
}

TEST_F(PreviewLoaderTest, LoadedPreviewWindowGetsTheNewPictureToo) {
  Choose(2);
  EXPECT_TRUE(toolkit_.GetBytes(kPreviewPicture, Property::kPicture).empty());
  toolkit_.LoadWindow(preview_window::kWindow);
  Choose(0);
  EXPECT_EQ(toolkit_.GetBytes(kPreviewPicture, Property::kPicture), BytesOf("picture-a"));
}

// A picture download the user has moved on from stops within about a second,
// long before the server would end it, and its entry keeps no picture.
TEST_F(LoadersTest, AnAbandonedPictureDownloadStops) {
  Serve("/photo/c.png", "picture-c");
  Serve("/photo/down.txt",
        Document({{R"("快")", Url("/photo/c.png")},
                  {R"("停")", Url("/photo/c.png?delay_ms=8000")},
                  {R"("无尽")", server_->Url("/_stream?size=" + std::to_string(std::size_t{64} << 30))}}));
  LoadCatalogueFrom("/photo/down.txt");
  for (const int slow : {1, 2}) {
    SCOPED_TRACE(slow);
    catalogue_.StorePicture(catalogue_.At(slow), BytesOf("stale"));
    ChooseInBackground(slow);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto chosen = std::chrono::steady_clock::now();
    Choose(0);
    toolkit_.WaitForThreads();
    const auto took = std::chrono::steady_clock::now() - chosen;
    EXPECT_EQ(toolkit_.GetBytes(kMainPicture, Property::kPicture), BytesOf("picture-c"));
    EXPECT_TRUE(catalogue_.At(slow)->picture.empty());
    // Room for a busy machine; the server would have gone on for 8 s or for ever.
    EXPECT_LT(took, std::chrono::milliseconds(4000));
  }
}

// A catalogue whose entries are all nameless lists nothing: the list is emptied
// all the same, though no entry was read to empty it for.
TEST_F(LoadersTest, NamelessEntriesOnlyStillEmptyTheList) {
  Serve("/photo/down.txt", R"({"data":{"group":[{"name":"","img":"x"},{"name":"  "}]}})");
  LoadCatalogueFrom("/photo/down.txt");
  EXPECT_TRUE(toolkit_.ListItems(kList).empty());
  EXPECT_EQ(catalogue_.Size(), 0);
}

// A picture body may be as large as a preview picture gets, not larger, with or
// without an announced length; whatever happens, its share of the picture
// budget is back once the choice is done.
TEST_F(LoadersTest, APictureIsCappedAndGivesItsBudgetBack) {
  const std::string cap = std::to_string(kMaxPictureBody);
  const std::string over = std::to_string(kMaxPictureBody + 1);
  Serve("/photo/down.txt", Document({{R"("整")", server_->Url("/_body?size=" + cap)},
                                     {R"("长")", server_->Url("/_body?size=" + over)},
                                     {R"("流")", server_->Url("/_stream?size=" + over)}}));
  LoadCatalogueFrom("/photo/down.txt");
  EXPECT_EQ(toolkit_.GetBytes(kMainPicture, Property::kPicture).size(), kMaxPictureBody);
  EXPECT_EQ(context_->picture_budget->in_use(), 0u);
  for (const int index : {1, 2}) {
    SCOPED_TRACE(index);
    Choose(index);
    EXPECT_TRUE(toolkit_.GetBytes(kMainPicture, Property::kPicture).empty());
    EXPECT_TRUE(catalogue_.At(index)->picture.empty());
    EXPECT_EQ(context_->picture_budget->in_use(), 0u);
  }
}

// Pictures take their bytes from the budget every picture download shares:
// with it all but spent elsewhere a picture does not come, and it comes once
// the budget is given back.
TEST_F(LoadersTest, APictureTakesFromTheBudgetAllPicturesShare) {
  Serve("/photo/a.png", "picture-a");
  Serve("/photo/b.png", std::string(1000, 'b'));
  Serve("/photo/down.txt", Document({{R"("甲")", Url("/photo/a.png")}, {R"("乙")", Url("/photo/b.png")}}));
  LoadCatalogueFrom("/photo/down.txt");
  constexpr std::size_t kSpentElsewhere = kPictureBodyBudget - 100;
  ASSERT_TRUE(context_->picture_budget->Take(kSpentElsewhere));
  Choose(1);
  EXPECT_TRUE(toolkit_.GetBytes(kMainPicture, Property::kPicture).empty());
  EXPECT_TRUE(catalogue_.At(1)->picture.empty());
  context_->picture_budget->Give(kSpentElsewhere);
  Choose(1);
  EXPECT_EQ(toolkit_.GetBytes(kMainPicture, Property::kPicture), BytesOf(std::string(1000, 'b')));
}

TEST_F(LoadersTest, SelectionsWhileTheListIsFillingAreSafe) {
  // Many entries, and 20 choices racing the loader; run under the thread sanitizer.
  std::vector<std::pair<std::string, std::string>> entries;
  Serve("/photo/p.png", "p");
  for (int i = 0; i < 2000; ++i) entries.push_back({"\"n" + std::to_string(i) + "\"", Url("/photo/p.png")});
  Serve("/photo/down.txt", Document(entries));
  context_ = std::make_unique<LoaderContext>(toolkit_, catalogue_, ControlsForLoaders(), Url("/photo/down.txt"));
  toolkit_.StartThread([this] { LoadCatalogue(*context_); });
  for (int i = 0; i < 20; ++i) {
    // The indexes run from 0 to 133 and may lie beyond what has been filled in so far, which
    // LoadPreview treats as an entry out of range.
    toolkit_.StartThread([this, i] { LoadPreview(*context_, i * 7); });
  }
  toolkit_.WaitForThreads();
  // Just the totals are checked, because which of the racing choices comes last differs from run
  // to run.
  EXPECT_EQ(catalogue_.Size(), 2000);
  EXPECT_EQ(toolkit_.ListItems(kList).size(), 2000U);
}

// An entry chosen again: its server is asked whether the picture changed, with
// the validators its first answer carried.
class RevalidationTest : public LoadersTest {
 protected:
  void ServeCatalogue(const std::string& validators, const std::string& extra_query = "") {
    Serve("/photo/a.png", "picture-a");
    Serve("/photo/b.png", "picture-b");
    Serve("/photo/down.txt", Document({{R"("甲")", Url("/photo/a.png")},
                                       {R"("乙")", Url("/photo/b.png?validators=" + validators + extra_query)}}));
    LoadCatalogueFrom("/photo/down.txt");
  }
  // The header lines of the last request for `path` in this test's folder.
  std::string LastHeaders(const std::string& path) {
    return AsText(WebRequest({.url = server_->Url("/_headers?path=" + folder_ + path)}));
  }
  static std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
  // A new picture at `path`, its modification time well after the old one's.
  void Replace(const std::string& path, std::string_view bytes) {
    Serve(path, bytes);
    const fs::path file = *suite_root_ / (folder_.substr(1) + path);
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
  }
  Bytes MainPicture() { return toolkit_.GetBytes(kMainPicture, Property::kPicture); }
};

TEST_F(RevalidationTest, AskedWithTheValidatorsOfTheFirstAnswerA304KeepsAndAChangeReplaces) {
  struct Case {
    const char* validators;
    bool if_none_match, if_modified_since;
  };
  const Case cases[] = {{"etag", true, false}, {"date", false, true}, {"both", true, true}, {"", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.validators);
    catalogue_.Clear();
    ServeCatalogue(c.validators);
    const int before = RequestCount("/photo/b.png");
    Choose(1);
    EXPECT_EQ(MainPicture(), BytesOf("picture-b"));
    std::string sent = LastHeaders("/photo/b.png");
    EXPECT_EQ(sent.find("If-"), std::string::npos) << sent;

    // Chosen again: unchanged on the server, so kept.
    Choose(1);
    sent = LastHeaders("/photo/b.png");
    EXPECT_EQ(sent.find("If-None-Match: \"") != std::string::npos, c.if_none_match) << sent;
    EXPECT_EQ(sent.find("If-Modified-Since: ") != std::string::npos, c.if_modified_since) << sent;
    EXPECT_EQ(MainPicture(), BytesOf("picture-b"));
    EXPECT_EQ(catalogue_.At(1)->picture, BytesOf("picture-b"));
    EXPECT_EQ(RequestCount("/photo/b.png") - before, 2);

    // Changed on the server: replaced, in the box and in the entry.
    Replace("/photo/b.png", "picture-b2");
    Choose(1);
    EXPECT_EQ(MainPicture(), BytesOf("picture-b2"));
    EXPECT_EQ(catalogue_.At(1)->picture, BytesOf("picture-b2"));
    EXPECT_EQ(RequestCount("/photo/b.png") - before, 3);
  }
}

// Only a successful answer's validators are kept, its header named in any case
// (HTTP/2 sends names in lower case): a failed answer's ETag sent with the next
// request would have the server's 304 keep the failure.
TEST_F(RevalidationTest, OnlyASuccessfulAnswersValidatorsAreKeptWhateverTheirCase) {
  struct Case {
    const char* what;
    const char* query;
    bool asked_with_etag;
  };
  const Case cases[] = {
      {"ETag on a success", "status=200&header=ETag:%20%22v1%22", true},
      {"etag on a success", "status=200&header=etag:%20%22v1%22", true},
      {"ETag on a 404", "status=404&header=ETag:%20%22v1%22", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    catalogue_.Clear();
    Serve("/photo/a.png", "picture-a");
    Serve("/photo/down.txt", Document({{R"("甲")", Url("/photo/a.png")},
                                       {R"("乙")", server_->Url(std::string("/_body?text=picture-b&") + c.query)}}));
    LoadCatalogueFrom("/photo/down.txt");
    Choose(1);
    Choose(1);
    const std::string sent = AsText(WebRequest({.url = server_->Url("/_headers?path=/_body")}));
    EXPECT_EQ(sent.find("If-None-Match: \"v1\"") != std::string::npos, c.asked_with_etag) << sent;
  }
}

TEST_F(RevalidationTest, TheKeptPictureShowsBeforeTheServerAnswers) {
  // The server answers every request for the picture only after a while.
  ServeCatalogue("etag", "&delay_ms=1000");
  Choose(1);
  ASSERT_EQ(MainPicture(), BytesOf("picture-b"));
  // Another picture shows; the server's copy changes meanwhile, so the kept
  // picture can be seen only if it is shown before the answer.
  toolkit_.SetBytes(kMainPicture, Property::kPicture, BytesOf("other"));
  Replace("/photo/b.png", "picture-b2");
  std::atomic<bool> done{false};
  toolkit_.SetInt(kList, Property::kCurrentItem, 1);
  toolkit_.StartThread([this, &done] {
    LoadPreview(*context_, 1);
    done = true;
  });
  bool kept_shown = false;
  for (int i = 0; i < 5000 && !done && !kept_shown; ++i) {
    kept_shown = MainPicture() == BytesOf("picture-b");
    if (!kept_shown) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(kept_shown);
  toolkit_.WaitForThreads();
  EXPECT_EQ(MainPicture(), BytesOf("picture-b2"));
  EXPECT_EQ(catalogue_.At(1)->picture, BytesOf("picture-b2"));
}

// The catalogue asked for at exec: the loader's first attempt takes that answer.
TEST_F(LoadersTest, TheFirstAttemptTakesTheAnswerRequestedAtExec) {
  Serve("/photo/down.txt", Document({{R"("早")", ""}}));
  EarlyCatalogueFetch early(Url("/photo/down.txt"));
  for (int i = 0; i < 2000 && RequestCount("/photo/down.txt") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(RequestCount("/photo/down.txt"), 1);
  context_ = std::make_unique<LoaderContext>(toolkit_, catalogue_, ControlsForLoaders(), Url("/photo/down.txt"));
  context_->early_fetch = &early;
  LoadCatalogue(*context_);
  toolkit_.WaitForThreads();
  // Listed from the early request alone: the server counts every request as it
  // arrives, the loader's own would be the second.
  EXPECT_EQ(ListTexts(), std::vector<Text>{Cp936("早")});
  EXPECT_EQ(RequestCount("/photo/down.txt"), 1);
  // Taken once: a second load asks the server, and lists what it serves now.
  Serve("/photo/down.txt", Document({{R"("晚")", ""}}));
  LoadCatalogue(*context_);
  toolkit_.WaitForThreads();
  EXPECT_EQ(ListTexts(), std::vector<Text>{Cp936("晚")});
  EXPECT_EQ(RequestCount("/photo/down.txt"), 2);
}

TEST_F(LoadersTest, AnEarlyAnswerGoesTheWholeWayOfAFirstAttempt) {
  struct Case {
    const char* what;
    std::string early_address;                // what was asked for at exec
    std::string address;                      // the loader's
    std::optional<std::vector<Text>> titles;  // none: the list stays as it was
    int requests;                             // for the loader's address, the early one included
    std::string reason;                       // how the line on standard error ends; empty: no line
  };
  const Text title = Cp936("竹岚软件下载");
  Serve("/photo/down.txt", Document({{R"("甲")", ""}}));
  Serve("/photo/gbk.txt", TextConcat(R"({"data":{"group":[{"name":")", title, R"("}]}})"));
  const Case cases[] = {
      {"another address: not taken", Url("/photo/other.txt"), Url("/photo/down.txt"), std::vector<Text>{Cp936("甲")}, 1,
       ""},
      {"code page 936: read from the same answer", Url("/photo/gbk.txt"), Url("/photo/gbk.txt"),
       std::vector<Text>{title}, 1, ""},
      {"missing file: said why", Url("/photo/none.txt"), Url("/photo/none.txt"), std::nullopt, 1, "HTTP status 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.address.substr(c.address.find(folder_) + folder_.size());
    const int before = RequestCount(path);
    const std::vector<Text> listed = ListTexts();
    EarlyCatalogueFetch early(c.early_address);
    LoaderContext context(toolkit_, catalogue_, ControlsForLoaders(), c.address);
    context.early_fetch = &early;
    StandardErrorCapture error;
    LoadCatalogue(context);
    toolkit_.WaitForThreads();
    const std::string line = error.Finish();
    early.Take();  // the one not taken ends before the test
    EXPECT_EQ(ListTexts(), c.titles.value_or(listed));
    EXPECT_EQ(RequestCount(path) - before, c.requests);
    EXPECT_EQ(line.empty(), c.reason.empty()) << line;
    if (!c.reason.empty()) {
      EXPECT_TRUE(line.ends_with(c.reason + "\n")) << line;
    }
  }
}

// A picture on a slow line shows what has come while it arrives: growing
// starts of its bytes, no oftener than the context's interval, only while its
// choice is the latest, and the whole picture at the end. Both the first
// entry's picture, fetched ahead, and one chosen later.
TEST_F(LoadersTest, APictureOnASlowLineShowsGrowingStartsOfItWhileItsChoiceIsTheLatest) {
  const std::string noise = Convert("-size 120x80 xc:gray +noise Random png:-");
  ASSERT_GT(noise.size(), 10000u);
  const Bytes whole = BytesOf(noise);
  Serve("/photo/slow.png", noise);
  Serve("/photo/fast.png", "picture-fast");
  // About 2.5 s at 8000 bytes a second.
  const std::string slow = Url("/photo/slow.png?rate=8000");
  Serve("/photo/down.txt", Document({{R"("慢")", slow}, {R"("也慢")", slow}, {R"("快")", Url("/photo/fast.png")}}));

  const auto check_partials = [&](const std::vector<PartialShown>& shown, const std::string& where) {
    ASSERT_GE(shown.size(), 3u) << where;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].transfer, shown[0].transfer) << where;
      EXPECT_LE(shown[i].bytes, whole.size()) << where;
      if (i == 0) continue;
      EXPECT_GT(shown[i].bytes, shown[i - 1].bytes) << where << " call " << i;
      // The request times its calls; the toolkit records them a little later, each behind a lock.
      EXPECT_GE(shown[i].at - shown[i - 1].at, context_->partial_picture_every - std::chrono::milliseconds(50))
          << where << " call " << i;
    }
  };

  // The hover window, loaded, takes whole pictures only: it opens sized by one.
  toolkit_.LoadWindow(preview_window::kWindow);
  // The first entry's, fetched ahead while the list fills.
  LoadCatalogueFrom("/photo/down.txt");
  const std::vector<PartialShown> ahead = toolkit_.PartialPicturesShownOn(kMainPicture);
  check_partials(ahead, "fetched ahead");
  EXPECT_EQ(toolkit_.GetBytes(kMainPicture, Property::kPicture), whole);
  EXPECT_EQ(toolkit_.ShownPictureSize(kMainPicture), (Size{120, 80}));

  // The second, chosen; a third chosen while it arrives ends its showing.
  ChooseInBackground(1);
  for (int i = 0; i < 400 && toolkit_.PartialPicturesShownOn(kMainPicture).size() < ahead.size() + 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<PartialShown> chosen = toolkit_.PartialPicturesShownOn(kMainPicture);
  chosen.erase(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(ahead.size()));
  check_partials(chosen, "chosen");
  EXPECT_GT(chosen.front().transfer, ahead.front().transfer);
  // While it shows part of the picture, the box reads no bytes and the natural size from the header.
  EXPECT_TRUE(toolkit_.GetBytes(kMainPicture, Property::kPicture).empty());
  EXPECT_EQ(toolkit_.ShownPictureSize(kMainPicture), (Size{120, 80}));
  Choose(2);
  const std::size_t after_choice = toolkit_.PartialPicturesShownOn(kMainPicture).size();
  toolkit_.WaitForThreads();
  // The slow picture was abandoned: nothing more of it shows, and the fast one stays.
  EXPECT_EQ(toolkit_.PartialPicturesShownOn(kMainPicture).size(), after_choice);
  EXPECT_EQ(toolkit_.GetBytes(kMainPicture, Property::kPicture), BytesOf("picture-fast"));
  EXPECT_LT(chosen.back().bytes, whole.size());
  EXPECT_TRUE(toolkit_.PartialPicturesShownOn(kPreviewPicture).empty());
  EXPECT_EQ(toolkit_.GetBytes(kPreviewPicture, Property::kPicture), BytesOf("picture-fast"));
}

}  // namespace
}  // namespace zl
