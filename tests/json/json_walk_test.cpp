// A plain member path is read by walking the document through the engine's C
// API; every other read runs its script. Both ways must give the same, for any
// document and path: generated documents and paths are read both ways and
// compared, before and after writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/json_object.h"
#include "json/member_path.h"
#include "platform/text/code_page.h"
#include "tests/json/engine_seam.h"

namespace zl {
namespace {

// Names the generated documents and paths draw from: plain ones, names every
// object inherits, array and string members; then reserved words and names of
// no plain form. The first kPlainNames are of the plain form.
const char* const kNames[] = {"data", "group", "name",   "url",         "img",          "desc",      "a",       "b",
                              "_x",   "$",     "length", "constructor", "toJSONString", "__proto__", "valueOf", "if",
                              "null", "true",  "in",     "0",           "01",           "名",        "a b",     "x-y",
                              ""};
constexpr int kPlainNames = 15;

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Name(bool plain) { return kNames[Below(plain ? kPlainNames : static_cast<int>(std::size(kNames)))]; }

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
};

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
};

class CountingEngine final : public ScriptEngine {
 public:
  CountingEngine(std::shared_ptr<ScriptEngine> real, WalkCounts& counts) : real_(std::move(real)), counts_(counts) {}

  bool AddCode(const ScriptText& script) override { return real_->AddCode(script); }
  void Eval(const ScriptText& script) override { real_->Eval(script); }
  double EvalNumber(const ScriptText& script) override { return real_->EvalNumber(script); }
  Text EvalText(const ScriptText& script) override { return real_->EvalText(script); }
  bool EvalBool(const ScriptText& script) override { return real_->EvalBool(script); }
  ScriptValue EvalGeneric(const ScriptText& script) override { return real_->EvalGeneric(script); }
  std::size_t MemoryInUse() const override { return real_->MemoryInUse(); }
  std::optional<bool> ParseInto(std::string_view variable, const Text& json) override {
    return real_->ParseInto(variable, json);
  }
  std::optional<WalkedMember> Walk(std::string_view variable, const MemberPath& path, WalkReads reads) override {
    std::optional<WalkedMember> member = real_->Walk(variable, path, reads);
    if (member) ++counts_.answered;
    return member;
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
