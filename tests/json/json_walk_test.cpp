// A plain member path is read by walking the document through the engine's C
// API; every other read runs its script. Both ways must give the same, for any
// document and path: generated documents and paths are read both ways and
// compared, before and after writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/json_index.h"
#include "json/json_object.h"
#include "json/member_path.h"
#include "platform/text/code_page.h"
#include "tests/json/engine_seam.h"

namespace zl {
namespace {

// Names the generated documents and paths draw from: plain ones, names every
// object inherits, array and string members; then reserved words and names of
// no plain form. The first kPlainNames are of the plain form.
const char* const kNames[] = {
    "data",   "group",       "name",         "url",       "img",     "desc",      "a",        "b",  "_x",   "$",
    "length", "constructor", "toJSONString", "__proto__", "valueOf", "parseJSON", "toString", "if", "null", "true",
    "in",     "0",           "01",           "名",        "a b",     "x-y",       ""};
constexpr int kPlainNames = 17;

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Name(bool plain) {
    if (plain_names_ > 0) return kNames[Below(std::min(plain_names_, kPlainNames))];
    return kNames[Below(plain ? kPlainNames : static_cast<int>(std::size(kNames)))];
  }
  // Paths then draw their names from the first `count` only; 0 restores all.
  void DrawNamesFromFirst(int count) { plain_names_ = count; }

  // A JSON string literal (UTF-8), with escapes, Chinese, and surrogates alone
  // and in pairs.
  std::string String() {
    static const char* const kPieces[] = {
        "a",       "竹岚",    " ",       "\\\"", "\\\\", "'",   "\\n",  "\\r\\n", "\\u2028", "\\ud83d\\ude00",
        "\\ud800", "\\udc00", "\\u0000", "1",    "2.5",  " 7 ", "0x10", "誠",     "€",       "\\t",
        "-",       "e5",      "Infinity"};
    std::string text = "\"";
    for (int i = Below(5); i > 0; --i) text += kPieces[Below(static_cast<int>(std::size(kPieces)))];
    return text + "\"";
  }

  std::string Number() {
    static const char* const kNumbers[] = {"0",
                                           "-0",
                                           "1",
                                           "42",
                                           "-7",
                                           "2.5",
                                           "1e21",
                                           "1e-7",
                                           "0.1",
                                           "3.0",
                                           "12345678901234567",
                                           "1.7976931348623157e308",
                                           "5e-324",
                                           "0.3333333333333333",
                                           "-1.5e3"};
    return kNumbers[Below(static_cast<int>(std::size(kNumbers)))];
  }

  std::string Value(int depth) {
    const int kind = Below(depth > 3 ? 5 : 8);
    switch (kind) {
      case 0:
        return "null";
      case 1:
        return Below(2) ? "true" : "false";
      case 2:
      case 3:
        return Number();
      case 4:
        return String();
      case 5: {
        std::string text = "[";
        for (int i = Below(4); i > 0; --i) text += Value(depth + 1) + (i > 1 ? "," : "");
        return text + "]";
      }
      default: {
        std::string text = "{";
        for (int i = Below(5); i > 0; --i) text += "\"" + Name(false) + "\":" + Value(depth + 1) + (i > 1 ? "," : "");
        return text + "}";
      }
    }
  }

  // A path of steps, with a leading bracket now and then; unless `plain`, some
  // steps are of no plain form ("[01]", "[ 1]", a name with a space).
  Text Path(bool plain) {
    std::string path;
    const int steps = Below(5);
    for (int i = 0; i < steps; ++i) {
      const int kind = Below(10);
      if (kind < 3) {
        path += "[" + std::to_string(Below(4)) + "]";
      } else if (kind == 3 && !plain) {
        static const char* const kOdd[] = {"[01]", "[ 1]", "[-1]", "['a']", "[4294967296]", ".", "..a", "[]"};
        path += kOdd[Below(static_cast<int>(std::size(kOdd)))];
      } else {
        path += (path.empty() ? "" : ".") + Name(plain);
      }
    }
    return Cp936(path);
  }

 private:
  std::mt19937 random_;
  int plain_names_ = 0;
};

// The reads of one path that a document kept as text can answer, as one text.
std::string KeptReadsOf(JsonObject& json, const Text& path) {
  return "GetText=" + json.GetText(path) + "|TypeOf=" + std::to_string(static_cast<int>(json.TypeOf(path))) +
         "|GetNumber=" + TextFromNumber(json.GetNumber(path)) + "|HasMember=" + (json.HasMember(path) ? "1" : "0") +
         "|Count=" + std::to_string(json.Count(path));
}

// Every read of one path, as one text, to compare whole.
std::string ReadsOf(JsonObject& json, const Text& path) {
  return "GetText=" + json.GetText(path) + "|json=" + json.GetText(path, true) +
         "|TypeOf=" + std::to_string(static_cast<int>(json.TypeOf(path))) +
         "|GetNumber=" + TextFromNumber(json.GetNumber(path)) + "|HasMember=" + (json.HasMember(path) ? "1" : "0") +
         "|Count=" + std::to_string(json.Count(path));
}

// The real engine, counting the walks it answered and the times it was told to
// stop walking.
struct WalkCounts {
  int answered = 0;
  int stopped = 0;
  int answered_undecoded = 0;            // walks and counts answered from a document kept as text
  const ScriptEngine* engine = nullptr;  // the newest one made
  bool Undecoded() const { return engine != nullptr && !engine->IsDecoded("da"); }
};

class CountingEngine final : public ScriptEngine {
 public:
  CountingEngine(std::shared_ptr<ScriptEngine> real, WalkCounts& counts) : real_(std::move(real)), counts_(counts) {
    counts_.engine = real_.get();
  }

  bool AddCode(const ScriptText& script) override { return real_->AddCode(script); }
  void Eval(const ScriptText& script) override { real_->Eval(script); }
  double EvalNumber(const ScriptText& script) override { return real_->EvalNumber(script); }
  Text EvalText(const ScriptText& script) override { return real_->EvalText(script); }
  bool EvalBool(const ScriptText& script) override { return real_->EvalBool(script); }
  ScriptValue EvalGeneric(const ScriptText& script) override { return real_->EvalGeneric(script); }
  std::size_t MemoryInUse() const override { return real_->MemoryInUse(); }
  std::optional<bool> ParseInto(std::string_view variable, Text& json) override {
    return real_->ParseInto(variable, json);
  }
  bool IsDecoded(std::string_view variable) const override { return real_->IsDecoded(variable); }
  std::optional<WalkedMember> Walk(std::string_view variable, const MemberPath& path, WalkReads reads) override {
    std::optional<WalkedMember> member = real_->Walk(variable, path, reads);
    if (member) ++counts_.answered;
    if (member && !real_->IsDecoded(variable)) ++counts_.answered_undecoded;
    return member;
  }
  std::optional<int> Count(std::string_view variable, const MemberPath& path) override {
    std::optional<int> count = real_->Count(variable, path);
    if (count && !real_->IsDecoded(variable)) ++counts_.answered_undecoded;
    return count;
  }
  void StopWalking() override {
    ++counts_.stopped;
    real_->StopWalking();
  }

 private:
  std::shared_ptr<ScriptEngine> real_;
  WalkCounts& counts_;
};

// The same document in an engine that walks (and counts) and in one that runs
// only scripts.
struct Pair {
  WalkCounts counts;
  ScopedEngineFactory counting{[this] { return std::make_shared<CountingEngine>(ScriptEngine::Create(), counts); }};
  JsonObject walked;
  std::unique_ptr<JsonObject> scripted;
  Pair() {
    ScriptOnlyEngines script_only;
    scripted = std::make_unique<JsonObject>();
  }
  void Parse(const Text& text) {
    const bool walked_parsed = walked.Parse(text);
    ScriptOnlyEngines script_only;  // Parse makes a new engine
    EXPECT_EQ(walked_parsed, scripted->Parse(text)) << text;
  }
};

TEST(JsonWalk, GeneratedDocumentsAndPathsReadAsTheirScriptsRead) {
  Generator generate(20270103);
  int compared = 0;
  for (int document = 0; document < 150; ++document) {
    const std::string utf8 = generate.Value(0);
    Pair pair;
    pair.Parse(Cp936(utf8));
    ASSERT_EQ(pair.walked.ToText(), pair.scripted->ToText()) << utf8;
    // Plain paths first, which keep the walking on; then any path.
    for (int read = 0; read < 30; ++read) {
      const bool plain = read < 20;
      if (read == 20) {
        EXPECT_EQ(pair.counts.stopped, 0) << utf8;
        // Every read walks once at least: GetText, or for "" TypeOf.
        EXPECT_GE(pair.counts.answered, 20) << utf8;
      }
      const Text path = generate.Path(plain);
      ASSERT_EQ(ReadsOf(pair.walked, path), ReadsOf(*pair.scripted, path)) << utf8 << "\npath " << path;
      ++compared;
      // Writes the document keeps walking after: strings, numbers, deletions.
      if (generate.Below(4) == 0) {
        const Text target = generate.Path(plain);
        switch (generate.Below(3)) {
          case 0: {
            const Text value = Cp936(generate.String());
            pair.walked.SetMember(target, value);
            pair.scripted->SetMember(target, value);
            break;
          }
          case 1:
            pair.walked.SetNumber(target, 2.5);
            pair.scripted->SetNumber(target, 2.5);
            break;
          default:
            pair.walked.DeleteMember(target);
            pair.scripted->DeleteMember(target);
            break;
        }
        ASSERT_EQ(pair.walked.ToText(), pair.scripted->ToText()) << utf8 << "\nwrite to " << target;
      }
    }
  }
  EXPECT_EQ(compared, 150 * 30);
}

// A parsed document is first kept as its text and an index; reads the index
// cannot answer alike (a property of a string, a name a prototype has) decode
// it. Either way every read gives what the script gives.
TEST(JsonWalk, DocumentsKeptAsTextReadAsTheirScriptsRead) {
  Generator generate(20270104);
  int undecoded_documents = 0;
  for (int document = 0; document < 300; ++document) {
    const std::string utf8 = generate.Value(0);
    Pair pair;
    pair.Parse(Cp936(utf8));
    // Names no prototype has first, then also "length", "constructor" and the like.
    for (int read = 0; read < 25; ++read) {
      generate.DrawNamesFromFirst(read < 15 ? 10 : 0);
      if (read == 15 && pair.counts.Undecoded()) ++undecoded_documents;
      const Text path = generate.Path(true);
      ASSERT_EQ(KeptReadsOf(pair.walked, path), KeptReadsOf(*pair.scripted, path)) << utf8 << "\npath " << path;
    }
    ASSERT_EQ(pair.walked.ToText(), pair.scripted->ToText()) << utf8;
  }
  // The index answers such names itself: an index that never answered would
  // still read right, and fail only here.
  EXPECT_EQ(undecoded_documents, 300);
}

// The catalogue's own reads never decode it: members present, absent or null,
// escapes, Chinese, and an entry list with the names every object inherits
// nowhere on the way.
TEST(JsonWalk, ACatalogueIsReadWithoutDecodingIt) {
  const std::string catalogue = R"({"code":200,"data":{"total":3,"group":[)"
                                R"({"name":"竹岚 \u7af9\"q\"","url":"http://a/1.zip","img":null,"desc":"a\nb"},)"
                                R"({"name":"  two  ","img":"http://a/2.gif","name":"last name wins"},)"
                                R"({"url":"","desc":"\ud83d\ude00 \u20ac €"}]}})";
  Pair pair;
  pair.Parse(Cp936(catalogue));
  std::vector<std::string> walked;
  std::vector<std::string> scripted;
  for (JsonObject* json : {&pair.walked, pair.scripted.get()}) {
    std::vector<std::string>& reads = json == &pair.walked ? walked : scripted;
    reads.push_back(std::to_string(json->Count("data.group")));
    for (int i = 0; i < 4; ++i) {
      for (const char* member : {".name", ".url", ".img", ".desc", ".size"}) {
        reads.push_back(json->GetText(TextConcat("data.group[", std::to_string(i), "]", member)));
      }
    }
  }
  EXPECT_EQ(walked, scripted);
  EXPECT_EQ(walked[0], "3");
  EXPECT_EQ(walked[6], "last name wins");
  EXPECT_EQ(pair.counts.answered_undecoded, 1 + 4 * 5);
  EXPECT_TRUE(pair.counts.Undecoded());
}

// Texts at the edges of what the index reads: it keeps strict JSON, and leaves
// whatever else to the engine, which decides alike.
TEST(JsonWalk, TextsAtTheIndexsEdgesParseAsTheEngineParsesThem) {
  const struct {
    std::string text;
    bool kept;
  } cases[] = {
      {"[1,2]", true},
      {" \t\r\n{ \"a\" : [ ] , \"b\":{} } \n", true},
      {"-0", true},
      {"1.5E+3", true},
      {"1e-9999999", true},
      {"1e0000000001", false},
      {"1e10000001", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"+1", false},
      {"1-2", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"\"tab\there\"", false},
      {"\"\\x41\"", false},
      {"\"\\u12G4\"", false},
      {"\f1", false},
      {"tru", false},
      {"null", true},
      {"[\"\xD5\x5C\\\\\", \"\x80\xFF\"]", true},  // 誠, whose second byte is a backslash; the euro; 0xFF
      {"\"a\" 1", false},
      {std::string("[1,\0 2]", 7), false},
      {std::string(JsonIndex::kDepthLimit, '[') + std::string(JsonIndex::kDepthLimit, ']'), true},
      {std::string(JsonIndex::kDepthLimit + 1, '[') + std::string(JsonIndex::kDepthLimit + 1, ']'), false},
      {std::string(1000, '[') + std::string(1000, ']'), false},
      {std::string(1001, '[') + std::string(1001, ']'), false},
  };
  for (const auto& c : cases) {
    Pair pair;
    pair.Parse(c.text);
    EXPECT_EQ(pair.walked.TypeOf(), pair.scripted->TypeOf()) << c.text;
    EXPECT_EQ(pair.walked.Count(), pair.scripted->Count()) << c.text;
    EXPECT_EQ(pair.walked.GetText("[0]"), pair.scripted->GetText("[0]")) << c.text;
    EXPECT_EQ(pair.walked.GetText("[1]"), pair.scripted->GetText("[1]")) << c.text;
    EXPECT_EQ(pair.counts.Undecoded(), c.kept) << c.text;
    EXPECT_EQ(pair.walked.ToText(), pair.scripted->ToText()) << c.text;
  }
}

TEST(JsonWalk, TextsThatAreNoJsonDocumentParseAlike) {
  Generator generate(7);
  for (int i = 0; i < 200; ++i) {
    std::string text = generate.Value(0);
    // Cut short, or with a byte of no code page 936 character, or a quote too many.
    switch (i % 4) {
      case 0:
        text = text.substr(0, static_cast<std::size_t>(generate.Below(static_cast<int>(text.size()) + 1)));
        break;
      case 1:
        text.insert(static_cast<std::size_t>(generate.Below(static_cast<int>(text.size()) + 1)), "\x81");
        break;
      case 2:
        text += "'";
        break;
      default:
        break;
    }
    Pair pair;
    pair.Parse(i % 4 == 1 ? Text(text) : Cp936(text));
    ASSERT_EQ(pair.walked.ToText(), pair.scripted->ToText()) << text;
    ASSERT_EQ(pair.walked.TypeOf(), pair.scripted->TypeOf()) << text;
    EXPECT_EQ(pair.counts.answered, 1) << text;  // the document's type was walked
    ASSERT_EQ(ReadsOf(pair.walked, ""), ReadsOf(*pair.scripted, "")) << text;
  }
}

// A getter made by a raw value counts how often it is read: the script reads a
// text's path three times (null, type, value), so walking must have stopped.
TEST(JsonWalk, ScriptMadeValuesAreReadByTheirScripts) {
  const Text counter =
      "(function(){var n=0;return Object.defineProperty({},'x',{get:function(){return 'read '+(++n)}})})()";
  const struct {
    const char* what;
    void (*make)(JsonObject&, const Text&);
  } cases[] = {
      {"SetMember raw", [](JsonObject& j, const Text& v) { j.SetMember("c", v, true); }},
      {"SetMemberExpr", [](JsonObject& j, const Text& v) { j.SetMemberExpr("c", v); }},
      {"SetValue raw", [](JsonObject& j, const Text& v) { j.SetValue(TextConcat("{c:", v, "}"), true); }},
      {"AddArrayItem raw", [](JsonObject& j, const Text& v) { j.AddArrayItem(TextConcat("{c:", v, "}"), "", true); }},
      {"a path of no plain form", [](JsonObject& j, const Text& v) { j.GetText(TextConcat("c=", v)); }},
  };
  for (const auto& c : cases) {
    Pair pair;
    pair.Parse("{}");
    c.make(pair.walked, counter);
    c.make(*pair.scripted, counter);
    const Text path = std::string(c.what) == "AddArrayItem raw" ? "[0].c.x" : "c.x";
    const Text scripted = pair.scripted->GetText(path);
    EXPECT_EQ(scripted.substr(0, 5), "read ") << c.what;
    EXPECT_EQ(pair.walked.GetText(path), scripted) << c.what;
  }
}

TEST(JsonWalk, PlainPathsAreIdentifiersAndIndexes) {
  const struct {
    const char* chain;
    bool plain;
  } cases[] = {
      {"", true},           {".data.group[0].name", true},
      {"[3]", true},        {"[123456789]", true},
      {".$a._b9", true},    {".data", true},
      {"[0][1]", true},     {".length", true},
      {"data", false},      {".", false},
      {"..a", false},       {".9a", false},
      {"[01]", false},      {"[1234567890]", false},
      {"[ 1]", false},      {"[-1]", false},
      {"[]", false},        {"[1", false},
      {".if", false},       {".null", false},
      {".a b", false},      {".a;b", false},
      {".\xC3\xA9", false}, {".a\n", false},
      {".yield", false},    {".a.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MemberPath::Of(c.chain).has_value(), c.plain) << c.chain;

  std::vector<std::string> steps;
  MemberPath::Of(".data.group[12].name")->ForEachStep([&steps](const MemberPath::Step& step) {
    steps.push_back(step.name.empty() ? "#" + std::to_string(step.index) : std::string(step.name));
  });
  EXPECT_EQ(steps, (std::vector<std::string>{"data", "group", "#12", "name"}));
}

}  // namespace
}  // namespace zl
