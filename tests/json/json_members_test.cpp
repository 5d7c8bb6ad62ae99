// Operations on members by path, on a catalogue-shaped document.
#include <gtest/gtest.h>

#include "json/json_object.h"
#include "platform/text/code_page.h"

namespace zl {
namespace {

// Reads and changes one small document through paths: tables of path and expected result for the
// reads, step-by-step sequences for the writes. SetUp parses the document into json_ before each
// test, and gtest builds a new fixture for each one, so no test sees another's changes. Within a
// test the steps share json_, so later expectations rest on earlier writes.
class JsonMembersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test goes on without its
    // document.
    ASSERT_TRUE(
        json_.Parse(Cp936("{\"data\":{\"group\":["
                          "{\"name\":\"竹岚\",\"url\":\"http://h/1.zip\",\"img\":\"http://h/1.gif\",\"desc\":\"第一\","
                          "\"size\":3,\"rate\":2.5,\"big\":12345678901234567,\"note\":null,\"free\":true},"
                          "{\"name\":\"下载\",\"url\":\"http://h/2.zip\",\"img\":\"http://h/2.png\",\"desc\":\"第二\"}"
                          "]}}")));
  }
  JsonObject json_;
};

// A missing or null last member gives -2, while a missing parent on the way gives 0, which an
// empty object gives too. The empty path counts the document's own members, here just data;
// data.group[1] has name, url, img and desc, so 4.
TEST_F(JsonMembersTest, Count) {
  const struct {
    Text path;
    int count;
  } cases[] = {
      {"data.group", 2},
      {"", 1},
      {"data", 1},
      {"data.group[1]", 4},
      {"data.missing", -2},
      {"data.group[0].note", -2},
      {"data.missing.deeper", 0},
      {"missing.group", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(json_.Count(c.path), c.count) << c.path;

  // data itself is still there, so the deleted path is a missing last member: -2, not 0.
  json_.DeleteMember("data.group");
  EXPECT_EQ(json_.Count("data.group"), -2);
}

// Without the json flag a text comes bare, and an absent or null member gives an empty text. With
// the flag the value comes as JSON, quotes included. The 17 digits of big are cut to
// 1.234567890123e+16, the trailing 4567 rounded away.
TEST_F(JsonMembersTest, GetText) {
  const struct {
    Text path;
    bool json;
    Text text;
  } cases[] = {
      {"data.group[0].name", false, Cp936("竹岚")},
      {"data.group[1].desc", false, Cp936("第二")},
      {"data.group[1].url", false, "http://h/2.zip"},
      {"data.group[0].missing", false, ""},
      {"data.group[5].name", false, ""},
      {"data.group[0].note", false, ""},
      {"data.group[0].size", false, "3"},
      {"data.group[0].rate", false, "2.5"},
      {"data.group[0].big", false, "1.234567890123e+16"},  // 13 significant digits
      {"data.group[0].name", true, Cp936("\"竹岚\"")},
      {"data.group[0].size", true, "3"},
      {"data.group[1]", true,
       Cp936("{\"name\":\"下载\",\"url\":\"http://h/2.zip\",\"img\":\"http://h/2.png\","
             "\"desc\":\"第二\"}")},
  };
  for (const auto& c : cases) EXPECT_EQ(json_.GetText(c.path, c.json), c.text) << c.path;
}

// An absent last member reads as kNull, just like a stored null, but a path through an absent
// parent gives kOther, which a bool gives too.
TEST_F(JsonMembersTest, TypeOf) {
  const struct {
    Text path;
    JsonType type;
  } cases[] = {
      {"", JsonType::kObject},
      {"data.group", JsonType::kArray},
      {"data.group[0]", JsonType::kObject},
      {"data.group[0].name", JsonType::kString},
      {"data.group[0].size", JsonType::kNumber},
      {"data.group[0].free", JsonType::kOther},
      {"data.group[0].note", JsonType::kNull},
      {"data.group[0].absent", JsonType::kNull},
      {"data.absent.name", JsonType::kOther},
      {"[0]", JsonType::kOther},  // form 3 has no leading bracket
  };
  for (const auto& c : cases) EXPECT_EQ(json_.TypeOf(c.path), c.type) << c.path;

  json_.Reset(JsonType::kArray);
  EXPECT_EQ(json_.TypeOf(), JsonType::kArray);
  EXPECT_EQ(json_.ToText(), "[]");
}

TEST_F(JsonMembersTest, MemberNamesInEnumerationOrderWithoutTheInheritedNames) {
  // The old entry shows that MemberNames replaces what the list held; appending would give three
  // names below instead of two.
  TextList names{"stale"};
  json_.SetMember("pair", "{\"b\":1,\"a\":2}", true);
  EXPECT_EQ(json_.MemberNames(names, "pair"), 2);
  EXPECT_EQ(names, (TextList{"b", "a"}));

  json_.SetMember("nothing", "", true);
  EXPECT_EQ(json_.MemberNames(names, "nothing"), 0);
  EXPECT_EQ(names.Size(), 0);

  EXPECT_EQ(json_.MemberNames(names, "data.group"), 2);
  EXPECT_EQ(names, (TextList{"0", "1"}));

  EXPECT_EQ(json_.MemberNames(names), 3);
  EXPECT_EQ(names, (TextList{"data", "pair", "nothing"}));

  // The list holds three names from the call before, so a path that cannot be followed must still
  // empty it.
  EXPECT_EQ(json_.MemberNames(names, "data.absent.deeper"), 0);
  EXPECT_EQ(names.Size(), 0);
}

// In "\xD5\x5C'" the byte 0x5C is the second half of a character, not a backslash, so escaping has
// to go by characters: doubling that byte would change the text. An empty text is stored as a
// string too, not taken as a missing value.
TEST_F(JsonMembersTest, SetMemberStoresTextsExactly) {
  const Text texts[] = {
      "it's", "a\\b", "line\r\nbreak", "\\'", "''", Cp936("誠実な竹岚"), "\xD5\x5C'", "",
  };
  for (const Text& text : texts) {
    json_.SetMember("data.value", text);
    EXPECT_EQ(json_.GetText("data.value"), text) << text;
    EXPECT_EQ(json_.TypeOf("data.value"), JsonType::kString) << text;
  }
}

// With the raw flag the text is run rather than quoted, so "1+2" stores 3. Empty raw text stores
// an empty object, whereas an empty SetMemberExpr leaves the member undefined, which HasMember
// reports as absent.
TEST_F(JsonMembersTest, SetMemberRawTakesAnExpression) {
  json_.SetMember("n", "1+2", true);
  EXPECT_EQ(json_.GetNumber("n"), 3);
  json_.SetMember("s", "'1'+'2'", true);  // the string "12" is run as script
  EXPECT_EQ(json_.TypeOf("s"), JsonType::kNumber);
  EXPECT_EQ(json_.GetText("s"), "12");
  json_.SetMember("o", "", true);
  EXPECT_EQ(json_.TypeOf("o"), JsonType::kObject);
  EXPECT_EQ(json_.Count("o"), 0);
  json_.SetMemberExpr("e", "");  // eval() of nothing is undefined
  EXPECT_FALSE(json_.HasMember("e"));
  EXPECT_EQ(json_.MemberToText("o"), "{}");
}

// The rounding happens on the way in: 1/3 is stored as 0.3333333333333, so GetNumber gives back
// that shorter value and not the original double.
TEST_F(JsonMembersTest, NumbersAreWrittenWithThirteenDigits) {
  json_.SetNumber("x", 1.0 / 3.0);
  EXPECT_EQ(json_.GetText("x"), "0.3333333333333");
  EXPECT_DOUBLE_EQ(json_.GetNumber("x"), 0.3333333333333);
  json_.SetNumber("y", 3);
  EXPECT_EQ(json_.MemberToText("y"), "3");
  // Absent and null members both read as 0, so a caller needs HasMember to tell them from a stored
  // zero.
  EXPECT_EQ(json_.GetNumber("absent"), 0);
  EXPECT_EQ(json_.GetNumber("data.group[0].note"), 0);
}

TEST_F(JsonMembersTest, AddArrayItemMakesAnArrayWhereThereIsNone) {
  json_.AddArrayItem("one", "list");
  EXPECT_EQ(json_.MemberToText("list"), "[\"one\"]");
  json_.AddArrayItem("{\"k\":1}", "list", true);
  EXPECT_EQ(json_.MemberToText("list"), "[\"one\",{\"k\":1}]");

  // The entry's nine members are lost here: the new array holds the added text alone.
  json_.AddArrayItem("it's", "data.group[0]");  // an object becomes an array
  EXPECT_EQ(json_.GetText("data.group[0]", true), "[\"it's\"]");
  EXPECT_EQ(json_.GetArrayText(0, "data.group[0]"), "it's");
}

TEST_F(JsonMembersTest, ArrayOperationsOnTheDocument) {
  ASSERT_TRUE(json_.Parse("[\"a\",\"b\",\"c\"]"));
  // Index 3 is one past the last of three items and changes nothing, but -1 counts from the end
  // and removes "c".
  json_.RemoveArrayItem(3);  // past the end
  json_.RemoveArrayItem(99);
  EXPECT_EQ(json_.ToText(), "[\"a\",\"b\",\"c\"]");
  json_.RemoveArrayItem(-1);
  EXPECT_EQ(json_.ToText(), "[\"a\",\"b\"]");
  json_.RemoveArrayItem(0);
  EXPECT_EQ(json_.ToText(), "[\"b\"]");

  // The array is down to one item: index 0 replaces it, then 1 and 2 each land just past the end
  // and lengthen the array.
  json_.SetArrayItem(0, "x'y");
  json_.SetArrayItem(1, "null", true);
  json_.SetArrayItem(2, "true", true);
  EXPECT_EQ(json_.ToText(), "[\"x'y\",null,true]");
  EXPECT_EQ(json_.GetArrayText(0), "x'y");
  EXPECT_EQ(json_.GetArrayText(0, "", true), "\"x'y\"");
  EXPECT_EQ(json_.GetArrayText(1), "");
  EXPECT_EQ(json_.Count(), 3);
  EXPECT_EQ(json_.GetText("[0]"), "x'y");  // form 2 reaches into a document array
  // The item is the three-character text x'y, and counting a string counts its character
  // positions.
  EXPECT_EQ(json_.Count("[0]"), 3);        // the string's three indexes

  json_.AddArrayItem("4", "", true);
  EXPECT_EQ(json_.ToText(), "[\"x'y\",null,true,4]");
}

TEST_F(JsonMembersTest, ResetClearAndSetValue) {
  // These kinds leave the document as it was, so the same two entries from SetUp must survive
  // every round of the loop.
  for (JsonType kept :
       {JsonType::kNumber, JsonType::kString, JsonType::kOther, static_cast<JsonType>(1), static_cast<JsonType>(3)}) {
    json_.Reset(kept);
    EXPECT_EQ(json_.Count("data.group"), 2) << static_cast<int>(kept);
  }
  // kNull does not give a null document but an empty object, the same as kObject and Clear give
  // further down.
  json_.Reset(JsonType::kNull);
  EXPECT_EQ(json_.ToText(), "{}");
  json_.SetValue("plain 'text'");
  EXPECT_EQ(json_.ToText(), "\"plain 'text'\"");
  EXPECT_EQ(json_.TypeOf(), JsonType::kString);
  json_.SetValue("[1,[2]]", true);
  EXPECT_EQ(json_.TypeOf(), JsonType::kArray);
  json_.Reset(JsonType::kObject);
  EXPECT_EQ(json_.ToText(), "{}");
  json_.SetValue("7", true);
  json_.Clear();
  EXPECT_EQ(json_.ToText(), "{}");
}

// A null member counts as absent here, and a missing parent gives false as well.
TEST_F(JsonMembersTest, HasMemberAndDeleteMember) {
  EXPECT_TRUE(json_.HasMember("data.group"));
  EXPECT_TRUE(json_.HasMember("data.group[0].free"));
  EXPECT_FALSE(json_.HasMember("data.group[0].note"));
  EXPECT_FALSE(json_.HasMember("data.nothing"));
  EXPECT_FALSE(json_.HasMember("data.nothing.deeper"));
  json_.DeleteMember("data.group[0].name");
  EXPECT_FALSE(json_.HasMember("data.group[0].name"));
  // The first entry had nine members and loses name, which leaves 8. The null note is among them,
  // though HasMember denies it.
  EXPECT_EQ(json_.Count("data.group[0]"), 8);
}

// The new object holds its own value, so renaming the entry in it leaves the source document's
// name alone. Copy differs: there a write shows in both objects.
TEST_F(JsonMembersTest, GetObjectGivesASeparateCopy) {
  std::unique_ptr<JsonObject> entry = json_.GetObject("data.group[1]");
  EXPECT_EQ(entry->ToText(), json_.GetText("data.group[1]", true));
  entry->SetMember("name", "changed");
  EXPECT_EQ(entry->GetText("name"), "changed");
  EXPECT_EQ(json_.GetText("data.group[1].name"), Cp936("下载"));

  std::unique_ptr<JsonObject> element = json_.GetArrayObject(0, "data.group");
  EXPECT_EQ(element->GetText("name"), Cp936("竹岚"));
  EXPECT_EQ(element->GetNumber("rate"), 2.5);

  // A path or index that leads nowhere still gives an object to call, one whose document is null,
  // and not a null pointer.
  EXPECT_EQ(json_.GetObject("data.absent")->ToText(), "null");
  EXPECT_EQ(json_.GetArrayObject(9, "data.group")->ToText(), "null");
}

TEST_F(JsonMembersTest, PathsTheFormsDoNotServeGiveEmptyResults) {
  EXPECT_EQ(json_.GetText(""), "");  // "da." does not compile
  EXPECT_FALSE(json_.HasMember(""));
  // The empty path names the whole document for Count and TypeOf, but a write to it is dropped, so
  // the two entries remain.
  json_.SetMember("", "x");
  EXPECT_EQ(json_.Count("data.group"), 2);
  TextList names;
  EXPECT_EQ(json_.MemberNames(names, "[0]"), 0);
}

}  // namespace
}  // namespace zl
