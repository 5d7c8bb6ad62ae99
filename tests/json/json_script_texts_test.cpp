// Every operation hands the engine exactly the script texts of its table, in
// order, with the target expression of its path form.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/json_object.h"
#include "tests/json/engine_seam.h"

namespace zl {
namespace {

// The two functions added to Object.prototype are enumerable, so each for-in loop meets them after
// the object's own names. That is why the count starts at -2: [1,2] yields 0, 1 and the two
// functions, and -2 + 4 = 2. A third enumerable name there would put every count out by one.
const std::string kEmbeddedScript =
    "function get__count(c){var i=-2;for(v in c)i++;return i}"
    "if(!Object.prototype.toJSONString){Object.prototype.toJSONString=function(filter){return "
    "JSON.stringify(this,filter)};Object.prototype.parseJSON=function(filter){return "
    "JSON.parse(this,filter)}}";

// "member kind: script" for every call the operation makes.
std::vector<std::string> CallsOf(const std::function<void(JsonObject&)>& operation) {
  // The recorder has to exist before the object, whose constructor obtains the engine.
  RecordedCalls log;
  JsonObject json;
  EXPECT_TRUE(json.Parse("{\"s\":\"x\",\"n\":2.5,\"o\":{\"k\":1},\"list\":[1,2]}"));
  // Drops the calls made by the constructor and by the Parse above, so that only the operation's
  // own remain.
  log.calls().clear();
  operation(json);
  std::vector<std::string> calls;
  for (const EngineCall& call : log.calls()) {
    // AddCode calls carry no kind, which gives "AddCode: ..." beside "Eval text: ...".
    calls.push_back(call.member + (call.kind.empty() ? "" : " " + call.kind) + ": " + call.script);
  }
  return calls;
}

// calls is the complete list, so an additional call fails the test as much as a changed or missing
// one. An empty list means that the engine is not asked at all.
struct ScriptCase {
  const char* what;
  std::function<void(JsonObject&)> operation;
  std::vector<std::string> calls;
};

// The script texts are compared, not their results, so paths such as a.b need not exist in the
// small document. Some texts do not even compile: for "[0]", GetText asks about da.[0] twice, gets
// false and an empty type, and then reads da[0] as text.
TEST(JsonScriptTexts, EveryOperationBuildsItsScriptText) {
  // Declared outside the table because the MemberNames case holds a reference to it while the
  // cases run.
  TextList names;
  // Raw values differ by operation: SetMember wraps them in eval() and turns an empty one into {},
  // SetMemberExpr leaves an empty one empty, and the array operations and SetValue insert the text
  // directly. Thus '1'+'2' becomes the number 12 as a raw member but would stay a string as a raw
  // element. The set-up script appears twice for GetObject because the new object's constructor
  // loads it and its Parse loads it again into a fresh engine. Between the two, the source object
  // is asked for its JSON.
  const ScriptCase cases[] = {
      {"ToText", [](JsonObject& j) { j.ToText(); }, {"Eval text: JSON.stringify(da)"}},
      {"SetMember", [](JsonObject& j) { j.SetMember("a.b", "x'y"); }, {"Eval none: da.a.b='x\\'y'"}},
      {"SetMember raw", [](JsonObject& j) { j.SetMember("a", "[1]", true); }, {"Eval none: da.a= eval([1])"}},
      {"SetMember raw empty", [](JsonObject& j) { j.SetMember("a", "", true); }, {"Eval none: da.a= eval({})"}},
      {"SetMemberExpr empty", [](JsonObject& j) { j.SetMemberExpr("a", ""); }, {"Eval none: da.a= eval()"}},
      {"SetNumber", [](JsonObject& j) { j.SetNumber("n", 1.0 / 3.0); }, {"Eval none: da.n=0.3333333333333"}},
      {"GetNumber", [](JsonObject& j) { j.GetNumber("n"); }, {"Eval number: da.n"}},
      {"MemberToText", [](JsonObject& j) { j.MemberToText("o"); }, {"Eval text: JSON.stringify(da.o)"}},
      {"GetText of a string",
       [](JsonObject& j) { j.GetText("s"); },
       {"Eval bool: da.s==null", "Eval text: typeof (da.s)", "Eval text: da.s"}},
      {"GetText of a number",
       [](JsonObject& j) { j.GetText("n"); },
       {"Eval bool: da.n==null", "Eval text: typeof (da.n)", "Eval number: da.n"}},
      {"GetText of an element",
       [](JsonObject& j) { j.GetText("[0]"); },
       {"Eval bool: da.[0]==null", "Eval text: typeof (da.[0])", "Eval text: da[0]"}},
      {"GetText json", [](JsonObject& j) { j.GetText("[0].name", true); }, {"Eval text: JSON.stringify(da[0].name)"}},
      {"Count of the document", [](JsonObject& j) { j.Count(); }, {"Eval number: get__count(da)"}},
      {"Count of a member", [](JsonObject& j) { j.Count("data.group"); }, {"Eval number: get__count(da.data.group)"}},
      {"Count of an element", [](JsonObject& j) { j.Count("[1]"); }, {"Eval number: get__count(da[1])"}},
      {"AddArrayItem",
       [](JsonObject& j) { j.AddArrayItem("v", "list"); },
       {"Eval none: if (Object.prototype.toString.call(da.list) != '[object Array]') { "
        "da.list=new Array();} da.list.push('v')"}},
      {"AddArrayItem raw to the document",
       [](JsonObject& j) { j.AddArrayItem("1", "", true); },
       {"Eval none: if (Object.prototype.toString.call(da) != '[object Array]') { "
        "da=new Array();} da.push(1)"}},
      {"GetArrayText", [](JsonObject& j) { j.GetArrayText(1, "list"); }, {"Eval text: da.list[1]"}},
      {"GetArrayText json", [](JsonObject& j) { j.GetArrayText(-3, "", true); }, {"Eval text: JSON.stringify(da[-3])"}},
      {"SetArrayItem", [](JsonObject& j) { j.SetArrayItem(1, "v"); }, {"Eval none: da[1]='v'"}},
      {"SetArrayItem raw", [](JsonObject& j) { j.SetArrayItem(0, "null", true); }, {"Eval none: da[0]=null"}},
      {"RemoveArrayItem", [](JsonObject& j) { j.RemoveArrayItem(-1); }, {"Eval none: da.splice(-1,1)"}},
      {"DeleteMember", [](JsonObject& j) { j.DeleteMember("o.k"); }, {"Eval text: delete da.o.k"}},
      {"Reset 0", [](JsonObject& j) { j.Reset(JsonType::kNull); }, {"Eval number: var da={}"}},
      {"Reset 4", [](JsonObject& j) { j.Reset(JsonType::kObject); }, {"Eval number: var da={}"}},
      {"Reset 5", [](JsonObject& j) { j.Reset(JsonType::kArray); }, {"Eval number: var da=new Array()"}},
      {"Reset 6", [](JsonObject& j) { j.Reset(JsonType::kString); }, {}},
      {"SetValue", [](JsonObject& j) { j.SetValue("v"); }, {"Eval bool: da='v'"}},
      {"SetValue raw", [](JsonObject& j) { j.SetValue("[]", true); }, {"Eval bool: da=[]"}},
      {"HasMember", [](JsonObject& j) { j.HasMember("o"); }, {"Eval bool: da.o !=null"}},
      {"Clear", [](JsonObject& j) { j.Clear(); }, {"Eval none: da={}"}},
      {"TypeOf of an object",
       [](JsonObject& j) { j.TypeOf("o"); },
       {"Eval bool: da.o==null", "Eval text: typeof (da.o)", "Eval text: JSON.stringify(da.o)"}},
      {"TypeOf of the document",
       [](JsonObject& j) { j.TypeOf(); },
       {"Eval bool: da==null", "Eval text: typeof (da)", "Eval text: JSON.stringify(da)"}},
      {"TypeOf of null", [](JsonObject& j) { j.TypeOf("missing"); }, {"Eval bool: da.missing==null"}},
      {"MemberNames",
       [&names](JsonObject& j) { j.MemberNames(names, "o"); },
       {"Eval text: var ary=''; for (var key in da.o) {ary=ary+ key+','; }", "Eval generic: ary=null"}},
      {"Parse",
       [](JsonObject& j) { j.Parse("{'\\u4e2d':1}"); },
       {"AddCode: " + kEmbeddedScript, "Eval number: var da={}", "Eval number: var da=null",
        "AddCode: var da=JSON.parse('{\\'\\\\u4e2d\\':1}')", "Eval bool: null !=da"}},
      {"GetObject",
       [](JsonObject& j) { j.GetObject("o"); },
       {"AddCode: " + kEmbeddedScript, "Eval number: var da={}", "Eval text: JSON.stringify(da.o)",
        "AddCode: " + kEmbeddedScript, "Eval number: var da={}", "Eval number: var da=null",
        "AddCode: var da=JSON.parse('{\"k\":1}')", "Eval bool: null !=da"}},
      {"GetArrayObject",
       [](JsonObject& j) { j.GetArrayObject(1, "list"); },
       {"AddCode: " + kEmbeddedScript, "Eval number: var da={}", "Eval text: JSON.stringify(da.list[1])",
        "AddCode: " + kEmbeddedScript, "Eval number: var da={}", "Eval number: var da=null",
        "AddCode: var da=JSON.parse('2')", "Eval bool: null !=da"}},
      {"Copy", [](JsonObject& j) { j.Copy(); }, {}},
  };
  // Each case gets a new object from CallsOf, so operations that replace the document, such as
  // Clear, do not affect later cases.
  for (const ScriptCase& c : cases) EXPECT_EQ(CallsOf(c.operation), c.calls) << c.what;
}

}  // namespace
}  // namespace zl
