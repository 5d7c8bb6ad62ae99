/*
 * Runs short scripts through a ScriptEngine and checks how their results come back as numbers,
 * texts, truth values and generic values, and what stays in an engine between calls. Fixture tests
 * share one engine across their steps, so a global set by one script is still there for the next.
 * The remaining tests need a heap limit or go through NewScriptEngine, so they make their own
 * engines.
 */
#include "json/script_engine.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/text/code_page.h"
#include "tests/json/engine_seam.h"

namespace zl {
namespace {

ScriptText Script(std::string_view code) { return ScriptText().Code(code); }

class ScriptEngineTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests use engine_ without checking
  // it again.
  void SetUp() override { ASSERT_NE(engine_, nullptr); }
  std::shared_ptr<ScriptEngine> engine_ = ScriptEngine::Create();
};

// One script with the three readings expected of it. A failing script reads as 0, empty text and
// false, the same as some real values do.
struct KindCase {
  const char* code;
  double number;
  Text text;
  bool outcome;
};

TEST_F(ScriptEngineTest, ReadsCompletionValuesInEachKind) {
  const KindCase cases[] = {
      {"1+2", 3, "3", true},
      {"2.5", 2.5, "2.5", true},
      {"0", 0, "0", false},
      {"'abc'", 0, "abc", true},
      {"'42'", 42, "42", true},
      {"''", 0, "", false},
      {"1==1", 1, "true", true},
      {"1==2", 0, "false", false},
      {"null", 0, "", false},
      {"undefined", 0, "", false},
      {"var x=5", 0, "", false},         // a declaration yields no value
      {"var y=5; y*2", 10, "10", true},  // the last statement that yields one
      {"({a:1})", 0, "[object Object]", true},
      {"[1,2]", 0, "1,2", true},
      {"throw 7", 0, "", false},
      {"throw null", 0, "", false},
      {"1 +", 0, "", false},                              // does not compile
      {"({toString:function(){throw 1}})", 0, "", true},  // its text form throws
  };
  for (const KindCase& c : cases) {
    // Each script runs three times on the same engine, so a case must bear repetition; declaring a
    // var again is legal.
    EXPECT_EQ(engine_->EvalNumber(Script(c.code)), c.number) << c.code;
    EXPECT_EQ(engine_->EvalText(Script(c.code)), c.text) << c.code;
    EXPECT_EQ(engine_->EvalBool(Script(c.code)), c.outcome) << c.code;
  }
}

TEST_F(ScriptEngineTest, GenericTellsAThrownNullFromANullValue) {
  EXPECT_EQ(engine_->EvalGeneric(Script("null")), ScriptValue(nullptr));
  // A throw and undefined both give the empty value, so only a null result can be told from a
  // failure.
  EXPECT_EQ(engine_->EvalGeneric(Script("throw null")), ScriptValue());
  EXPECT_EQ(engine_->EvalGeneric(Script("undefined")), ScriptValue());
  EXPECT_EQ(engine_->EvalGeneric(Script("1<2")), ScriptValue(true));
  EXPECT_EQ(engine_->EvalGeneric(Script("0.5")), ScriptValue(0.5));
  EXPECT_EQ(engine_->EvalGeneric(Script("'x'")), ScriptValue(Text("x")));
  EXPECT_EQ(engine_->EvalGeneric(Script("[]")), ScriptValue(ScriptObject{}));
}

TEST_F(ScriptEngineTest, DeclarationsStayForLaterCalls) {
  EXPECT_TRUE(engine_->AddCode(Script("function twice(n){return 2*n} var base=4")));
  engine_->Eval(Script("var extra=1"));  // eval code: var makes a global too
  // 2 * 4 + 1 = 9 needs the function, base and the var that Eval left behind.
  EXPECT_EQ(engine_->EvalNumber(Script("twice(base)+extra")), 9);
  EXPECT_TRUE(engine_->AddCode(Script("function sum(){return base+extra}")));
  EXPECT_EQ(engine_->EvalNumber(Script("sum()")), 5);
}

TEST_F(ScriptEngineTest, AddCodeReportsScriptsThatFail) {
  EXPECT_FALSE(engine_->AddCode(Script("function (")));
  EXPECT_FALSE(engine_->AddCode(Script("var half=1; throw null")));
  // What ran before the failure stays.
  EXPECT_EQ(engine_->EvalNumber(Script("half")), 1);
}

TEST_F(ScriptEngineTest, TextsCrossInCodePage936) {
  EXPECT_EQ(engine_->EvalText(ScriptText().Code("'").Escaped(Cp936("竹岚软件")).Code("'")), Cp936("竹岚软件"));
  // Four bytes in code page 936, but two characters to the script, so length is 2.
  EXPECT_EQ(engine_->EvalNumber(ScriptText().Code("'").Escaped(Cp936("竹岚")).Code("'.length")), 2);
}

TEST_F(ScriptEngineTest, CharactersCodePage936LacksComeBackAsOneQuestionMarkEach) {
  // The doubled backslashes leave the escapes for the script to resolve, so only the result has to
  // cross into code page 936.
  const struct {
    const char* code;
    Text text;
  } cases[] = {
      {"'\\ud83d\\ude00'", "?"},  // outside the BMP
      {"'a\\ud83d\\ude00\\ud83d\\ude01b'", "a??b"},
      {"String.fromCharCode(0xD83D,0xDE00,0x4E2D)", Cp936("?中")},
      {"'\\u2028\\u2029'", "??"},
      {"'\\ud83d'", "?"},  // half a pair
      {"'\\u0e01'", "?"},  // Thai, not in the code page
  };
  for (const auto& c : cases) EXPECT_EQ(engine_->EvalText(Script(c.code)), c.text) << c.code;
}

TEST(ScriptEngine, RunningOutOfMemoryIsAnErrorTheHeapSurvives) {
  constexpr std::size_t kCap = std::size_t{8} << 20;
  auto engine = ScriptEngine::Create(kCap);
  ASSERT_NE(engine, nullptr);
  // Grows until an allocation is refused; the loop ends with the error.
  EXPECT_EQ(engine->EvalText(Script("var hog=[]; for(;;) hog.push('entry ' + hog.length); 'never'")), "");
  EXPECT_LE(engine->MemoryInUse(), kCap);
  // The array is a global and outlives the error; its length shows that the loop really filled the
  // heap first.
  EXPECT_GT(engine->EvalNumber(Script("hog.length")), 1000);
  // Dropping the array frees its memory, and the same engine must then work again.
  EXPECT_EQ(engine->EvalNumber(Script("hog=null; 6*7")), 42);
  EXPECT_EQ(engine->EvalText(Script("JSON.stringify({ok:[1,2]})")), "{\"ok\":[1,2]}");
}

TEST(ScriptEngine, TheFactoryCanBeReplacedOnOneThreadAndRestored) {
  EXPECT_NE(NewScriptEngine(), nullptr);
  {
    NoEngineScope unavailable;
    EXPECT_EQ(NewScriptEngine(), nullptr);
    // Other threads keep the default.
    std::shared_ptr<ScriptEngine> elsewhere;
    // Joined at once, so elsewhere is written before it is read below.
    std::thread([&] { elsewhere = NewScriptEngine(); }).join();
    EXPECT_NE(elsewhere, nullptr);
  }
  EXPECT_NE(NewScriptEngine(), nullptr);
}

TEST(ScriptEngine, AHeapTooSmallToStartGivesNoEngine) { EXPECT_EQ(ScriptEngine::Create(1024), nullptr); }

}  // namespace
}  // namespace zl
