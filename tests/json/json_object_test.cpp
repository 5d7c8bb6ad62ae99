// The document as a whole: construction, Parse, ToText, Copy and Destroy.
#include "json/json_object.h"

#include <gtest/gtest.h>

#include "platform/text/code_page.h"
#include "tests/json/engine_seam.h"

namespace zl {
namespace {

// Follows a document from construction through parsing, copying and release, with a JsonObject
// built anew in each test. The engine behind the object decides most results: a successful Parse
// leaves the old engine's globals behind, a copy works on the same engine as its source until one
// of them parses again, and an object made while no engine is available stays without one.
TEST(JsonObject, ANewObjectHoldsAnEmptyObject) {
  JsonObject json;
  EXPECT_EQ(json.ToText(), "{}");
  EXPECT_EQ(json.TypeOf(), JsonType::kObject);
  EXPECT_EQ(json.VariableName(), "da");
}

// One text for Parse: the result expected of it and what ToText gives afterwards; `what` labels
// the case in a failure message.
struct ParseCase {
  const char* what;
  Text text;
  bool parsed;
  Text compact;
};

// The text "null" is valid JSON, yet Parse returns false for it and leaves the same null document
// as a syntax error, so the two cannot be told apart afterwards.
TEST(JsonObject, ParseAcceptsEveryValueButNull) {
  const ParseCase cases[] = {
      {"object", "{ \"b\" : 1,\n \"a\" : [ 1, 2 ] }", true, "{\"b\":1,\"a\":[1,2]}"},
      {"array", " [ {\"x\": null}, \"s\", 2.5, true ] ", true, "[{\"x\":null},\"s\",2.5,true]"},
      {"number", "42", true, "42"},
      {"true", "true", true, "true"},
      {"false", "false", true, "false"},
      {"string", "\"text\"", true, "\"text\""},
      {"null", "null", false, "null"},
      {"empty text", "", false, "null"},
      {"syntax error", "{\"a\":}", false, "null"},
      {"single-quoted string", "{'a':1}", false, "null"},
      {"trailing comma", "[1,2,]", false, "null"},
      {"script, not JSON", "(function(){return 1})()", false, "null"},
  };
  for (const ParseCase& c : cases) {
    // A new object starts as {}, so "null" from ToText shows that the failed Parse replaced the
    // document.
    JsonObject json;
    EXPECT_EQ(json.Parse(c.text), c.parsed) << c.what;
    EXPECT_EQ(json.ToText(), c.compact) << c.what;
  }
}

TEST(JsonObject, ASecondParseLeavesNothingOfTheFirst) {
  JsonObject json;
  ASSERT_TRUE(json.Parse("{\"first\":1}"));
  json.SetMemberExpr("left", "(leftover=5)");  // a global of the engine, outside the document
  ASSERT_TRUE(json.Parse("{\"second\":2}"));
  EXPECT_EQ(json.ToText(), "{\"second\":2}");
  // The inner quotes make the expression a string, which is then run in turn: typeof leftover
  // gives "undefined" on the new engine, where the old one would give "number".
  json.SetMemberExpr("kind", "'typeof leftover'");
  EXPECT_EQ(json.GetText("kind"), "undefined");

  // A failed Parse does not keep the earlier document: it becomes null, and second then counts 0.
  EXPECT_FALSE(json.Parse("{broken"));
  EXPECT_EQ(json.ToText(), "null");
  EXPECT_EQ(json.Count("second"), 0);
}

TEST(JsonObject, ParseReadsQuotesBackslashesAndLineBreaksAsJsonDefinesThem) {
  JsonObject json;
  const Text text = Cp936(
      "{\r\n\t\"quote\": \"it's\",\n"
      "  \"escapes\": \"a\\\\b\\\"c\\/d\\n\\u4e2d\",\n"
      "  \"name\": \"竹岚软件预览与下载工具\"\r\n}");
  ASSERT_TRUE(json.Parse(text));
  EXPECT_EQ(json.GetText("quote"), "it's");
  EXPECT_EQ(json.GetText("escapes"), Cp936("a\\b\"c/d\n中"));
  EXPECT_EQ(json.GetText("name"), Cp936("竹岚软件预览与下载工具"));
  EXPECT_EQ(json.ToText(), Cp936("{\"quote\":\"it's\",\"escapes\":\"a\\\\b\\\"c/d\\n中\","
                                 "\"name\":\"竹岚软件预览与下载工具\"}"));
}

TEST(JsonObject, ACopySharesTheEngineUntilParse) {
  JsonObject json;
  ASSERT_TRUE(json.Parse("{\"a\":1}"));
  std::unique_ptr<JsonObject> copy = json.Copy();
  copy->SetMember("b", "two");
  EXPECT_EQ(json.GetText("b"), "two");
  EXPECT_EQ(json.ToText(), "{\"a\":1,\"b\":\"two\"}");

  ASSERT_TRUE(json.Parse("[3]"));  // a fresh engine for the first object only
  EXPECT_EQ(json.ToText(), "[3]");
  EXPECT_EQ(copy->ToText(), "{\"a\":1,\"b\":\"two\"}");
}

TEST(JsonObject, ACopyOutlivesTheOriginal) {
  auto json = std::make_unique<JsonObject>();
  ASSERT_TRUE(json->Parse("{\"a\":[1,2,3]}"));
  std::unique_ptr<JsonObject> copy = json->Copy();
  // Destroy gives up this object's hold alone: its own ToText turns empty, while the copy can
  // still read and extend the array.
  json->Destroy();
  EXPECT_EQ(json->ToText(), "");
  json.reset();
  EXPECT_EQ(copy->Count("a"), 3);
  copy->AddArrayItem("4", "a", true);
  EXPECT_EQ(copy->ToText(), "{\"a\":[1,2,3,4]}");
}

TEST(JsonObject, WithoutAnEngineEverythingGivesItsEmptyResult) {
  // This has to stand before the object, since the engine is asked for when a JsonObject is
  // constructed.
  NoEngineScope unavailable;
  JsonObject json;
  EXPECT_FALSE(json.Parse("{\"a\":1}"));
  // A repeated Parse fails the same way, so the first failure leaves nothing half made.
  EXPECT_FALSE(json.Parse("{\"a\":1}"));
  EXPECT_EQ(json.ToText(), "");
  json.SetMember("a", "x");
  json.SetNumber("n", 3);
  EXPECT_EQ(json.GetText("a"), "");
  EXPECT_EQ(json.GetText("a", true), "");
  EXPECT_EQ(json.GetNumber("n"), 0);
  EXPECT_EQ(json.Count(), 0);
  EXPECT_EQ(json.TypeOf(), JsonType::kOther);
  EXPECT_FALSE(json.HasMember("a"));
  TextList names{"stale"};
  EXPECT_EQ(json.MemberNames(names), 0);
  EXPECT_EQ(names.Size(), 0);
  EXPECT_EQ(json.GetArrayText(0), "");
  EXPECT_EQ(json.MemberToText("a"), "");
  // Copy and GetObject still return objects, so callers can go on without a null check.
  EXPECT_EQ(json.Copy()->ToText(), "");
  EXPECT_EQ(json.GetObject("a")->ToText(), "");
}

TEST(JsonObject, AnObjectWithoutAnEngineStaysSoAfterTheEngineReturns) {
  std::unique_ptr<JsonObject> json;
  {
    // The inner block ends the scope and puts the former factory back before Parse runs, so the
    // failure below comes from the object, not the factory.
    NoEngineScope unavailable;
    json = std::make_unique<JsonObject>();
  }
  EXPECT_FALSE(json->Parse("{}"));
  EXPECT_EQ(json->ToText(), "");
}

}  // namespace
}  // namespace zl
