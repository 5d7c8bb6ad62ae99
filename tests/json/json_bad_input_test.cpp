// A catalogue comes from a remote server: whatever it holds must stay data, and
// no document may crash or hang the program.
#include <gtest/gtest.h>

#include "json/json_object.h"
#include "platform/text/code_page.h"

namespace zl {
namespace {

// Texts that would end the string literal, or run, if they were placed unescaped.
const Text kHostileTexts[] = {
    "'",
    "\\",
    "\\'",
    "'); while(1); ('",
    "';da.hacked=1;'",
    "\\';da.hacked=1;//",
    "a\r\nb\rc\nd",
    "\r\n';da.hacked=1;'",
    "\xD5\x5C';da.hacked=1;'",  // 誠, whose second byte is a backslash
    "\x81';da.hacked=1;'",      // a lead byte without a partner, then a quote
    "\xFF\\';da.hacked=1;//",
    "\x81\\",
    "\x81",
    "</script>",
    std::string("zero\0byte", 9),
};

TEST(JsonBadInput, HostileTextsSetAsValuesStayData) {
  JsonObject json;
  for (const Text& text : kHostileTexts) {
    json.SetMember("value", text);
    // What the code page converter makes of the text: unchanged when it is valid.
    EXPECT_EQ(json.GetText("value"), Cp936FromUtf8(Utf8FromCp936(text))) << text;
    EXPECT_EQ(json.TypeOf("value"), JsonType::kString) << text;
    json.AddArrayItem(text, "list");
    json.SetMember("[0]", text);  // not a usable path: nothing may run either way
  }
  EXPECT_EQ(json.Count("list"), static_cast<int>(std::size(kHostileTexts)));
  EXPECT_FALSE(json.HasMember("hacked"));
}

TEST(JsonBadInput, ValidTextsWithScriptCharactersComeBackUnchanged) {
  JsonObject json;
  for (const Text& text : kHostileTexts) {
    if (Cp936FromUtf8(Utf8FromCp936(text)) != text) continue;  // invalid code page 936
    json.SetMember("value", text);
    EXPECT_EQ(json.GetText("value"), text) << text;
  }
}

TEST(JsonBadInput, HostileJsonStringsStayData) {
  const Text document = Cp936(
      "{\"a\":\"'); while(1); ('\",\"b\":\"\\\\'\\\"\",\"c\":\"\\r\\n\\u2028\\u2029\","
      "\"d\":\"誠\",\"e\":\"';da.hacked=1;'\"}");
  JsonObject json;
  ASSERT_TRUE(json.Parse(document));
  EXPECT_EQ(json.GetText("a"), "'); while(1); ('");
  EXPECT_EQ(json.GetText("b"), "\\'\"");
  EXPECT_EQ(json.GetText("c"), "\r\n??");  // U+2028 and U+2029 are not in the code page
  EXPECT_EQ(json.GetText("d"), "\xD5\x5C");
  EXPECT_FALSE(json.HasMember("hacked"));
  // U+2028 and U+2029 go out escaped, so the text parses again.
  EXPECT_EQ(json.GetText("c", true), "\"\\r\\n\\u2028\\u2029\"");
  std::unique_ptr<JsonObject> member = json.GetObject("c");
  EXPECT_EQ(member->TypeOf(), JsonType::kString);
}

TEST(JsonBadInput, EveryTwoByteSequenceStaysInsideItsQuotes) {
  JsonObject json;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    // Every byte after this lead, each pair followed by an attempt to leave the quotes.
    Text text;
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      text += static_cast<char>(lead);
      text += static_cast<char>(trail);
      text += "';da.hacked=1;'\\";
    }
    json.SetMember("v", text);
    ASSERT_EQ(json.GetText("v"), Cp936FromUtf8(Utf8FromCp936(text))) << std::hex << lead;
  }
  EXPECT_FALSE(json.HasMember("hacked"));
}

TEST(JsonBadInput, InvalidCodePage936InsideAJsonText) {
  JsonObject json;
  EXPECT_TRUE(json.Parse("[\"\x81\",\"\xFF\",\"a\x81\"]"));
  EXPECT_EQ(json.Count(), 3);
  EXPECT_FALSE(json.Parse("[\"\x81\"]\x81"));
  EXPECT_FALSE(json.Parse("\x81\x27)"));
  EXPECT_FALSE(json.Parse("\x81"));
}

TEST(JsonBadInput, DeepNestingIsRefused) {
  constexpr int kDepth = 100000;
  const Text arrays = Text(kDepth, '[') + Text(kDepth, ']');
  Text objects;
  for (int i = 0; i < kDepth; ++i) objects += "{\"a\":";
  objects += "1" + Text(kDepth, '}');

  JsonObject json;
  EXPECT_FALSE(json.Parse(arrays));
  EXPECT_EQ(json.ToText(), "null");
  EXPECT_FALSE(json.Parse(objects));
  EXPECT_FALSE(json.Parse(Text(kDepth, '[')));
  // The object goes on working.
  EXPECT_TRUE(json.Parse("{\"data\":{\"group\":[{}]}}"));
  EXPECT_EQ(json.Count("data.group"), 1);
}

TEST(JsonBadInput, NestingTheEngineAcceptsStillWorks) {
  constexpr int kDepth = 500;
  JsonObject json;
  ASSERT_TRUE(json.Parse(Text(kDepth, '[') + Text(kDepth, ']')));
  EXPECT_EQ(json.ToText(), Text(kDepth, '[') + Text(kDepth, ']'));
  EXPECT_EQ(json.TypeOf(), JsonType::kArray);
}

TEST(JsonBadInput, AFiftyMegabyteCatalogueParses) {
  const Text entry = Cp936(
      "{\"name\":\"竹岚图片批量处理工具 专业版\",\"url\":\"http://example.test/down/tool.zip\","
      "\"img\":\"http://example.test/photo/tool.gif\",\"desc\":\"支持批量压缩、裁剪、加水印与格式转换，"
      "单文件绿色版，无需安装。\"},");
  constexpr std::size_t kSize = std::size_t{50} << 20;
  Text document = "{\"data\":{\"group\":[";
  int entries = 0;
  while (document.size() + entry.size() < kSize) {
    document += entry;
    ++entries;
  }
  document += "{}]}}";
  ASSERT_GE(document.size(), std::size_t{49} << 20);

  JsonObject json;
  ASSERT_TRUE(json.Parse(document));
  EXPECT_EQ(json.Count("data.group"), entries + 1);
  EXPECT_EQ(json.GetText("data.group[" + TextFromNumber(entries - 1) + "].name"), Cp936("竹岚图片批量处理工具 专业版"));
}

}  // namespace
}  // namespace zl
