#pragma once
// One JavaScript engine instance (a Duktape heap) behind the two calls the JSON
// document needs: AddCode runs a script for its declarations, Eval runs a script
// and reads its completion value in one of five kinds. Every call is protected: a
// script that does not compile or that throws gives the empty value of its kind,
// and the heap stays usable, also after it ran out of memory.
//
// Scripts go in as ScriptText (UTF-8); texts come back in code page 936, with "?"
// for every character that code page 936 cannot hold.
//
// An engine belongs to the thread that uses it; engines on different threads are
// independent.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "json/member_path.h"
#include "json/script_text.h"
#include "platform/text/text.h"

namespace zl {

// A completion value read as "generic". Objects stay in the engine; only their
// kind comes out. An undefined value and a failed call are both std::monostate.
struct ScriptObject {
  bool operator==(const ScriptObject&) const = default;
};
using ScriptValue = std::variant<std::monostate, std::nullptr_t, bool, double, Text, ScriptObject>;

// What a member path's walk reached: its value, as the script reading the same
// path would see it. kThrew: a step went through undefined or null (the script
// throws); kObject and kArray: a value decoded from the JSON text and not yet
// made into a script value; kOther: anything else (objects, functions,
// symbols), which the document leaves to its script.
struct WalkedMember {
  enum class Kind { kThrew, kUndefined, kNull, kBoolean, kNumber, kString, kObject, kArray, kOther };
  Kind kind = Kind::kThrew;
  double number = 0;  // a number's value, a boolean's 0 or 1; for a string, with kNumber read, what it spells
  Text text;          // with kText read: a string's characters, a number's, array's or object's script text
};
enum class WalkReads { kKind, kText, kNumber };

// An engine as the JSON document uses it. Duktape makes the real ones; tests may
// stand another in front of it through the factory below.
class ScriptEngine {
 public:
  static constexpr std::size_t kDefaultMemoryCap = std::size_t{1} << 30;

  // A new Duktape engine, or null when none can be made. `memory_cap` bounds the
  // bytes the heap may hold at once; past it an allocation fails inside the script.
  static std::shared_ptr<ScriptEngine> Create(std::size_t memory_cap = kDefaultMemoryCap);

  virtual ~ScriptEngine() = default;

  // Runs the script as global code; true when it compiled and ran to the end.
  virtual bool AddCode(const ScriptText& script) = 0;

  // Run the script as global eval code and read its completion value.
  virtual void Eval(const ScriptText& script) = 0;                // none
  virtual double EvalNumber(const ScriptText& script) = 0;        // 0 on failure, null or undefined
  virtual Text EvalText(const ScriptText& script) = 0;            // empty on failure, null or undefined
  virtual bool EvalBool(const ScriptText& script) = 0;            // false on failure, null or undefined
  virtual ScriptValue EvalGeneric(const ScriptText& script) = 0;  // monostate on failure

  // Bytes the heap holds now.
  virtual std::size_t MemoryInUse() const = 0;

  // Ways to the same results that compile no script. Each gives nothing when the
  // engine has no such way, or has stopped walking; the document then runs its
  // script. Stand-ins for the engine (the tests' recorder) keep these defaults.
  //
  // Sets the global `variable` to null, then to the value of the JSON text, as
  // JSON.parse of the text between quotes would; true when that value is neither
  // null nor undefined. The engine may keep the text and an index of it instead,
  // answering walks and counts from the index, and decode the text only when a
  // script is to run or a read needs the script values.
  // The engine may take `json` over when it answers.
  virtual std::optional<bool> ParseInto(std::string_view /*variable*/, Text& /*json*/) { return std::nullopt; }
  // Whether the global `variable` holds script values, not a text kept undecoded.
  virtual bool IsDecoded(std::string_view /*variable*/) const { return true; }
  // The value at `path` from the global `variable`, read through the engine's C
  // API. Only while every value the heap holds was made by JSON text, string and
  // number writes: no script-made getter or proxy can then tell how often, or
  // whether at all, a path was read.
  virtual std::optional<WalkedMember> Walk(std::string_view /*variable*/, const MemberPath& /*path*/,
                                           WalkReads /*reads*/) {
    return std::nullopt;
  }
  // What the embedded script's get__count gives for the value at `path`: the
  // names a for-in loop over it yields, less the two every object inherits; 0
  // when the path throws, -2 for undefined or null. Only from a kept index.
  virtual std::optional<int> Count(std::string_view /*variable*/, const MemberPath& /*path*/) { return std::nullopt; }
  // A script that may have made any value is about to run: walking stops for
  // the engine's life.
  virtual void StopWalking() {}
};

// Where the JSON document takes its engines from on the calling thread: a
// Duktape engine of the default cap, unless a factory was put in its place. This
// is the one seam between the document and the C library: tests use it to watch
// the scripts an operation runs, or to have no engine at all.
using ScriptEngineFactory = std::function<std::shared_ptr<ScriptEngine>()>;
std::shared_ptr<ScriptEngine> NewScriptEngine();
// Puts `factory` in place on this thread (an empty one restores the default) and
// gives back the one it replaced.
ScriptEngineFactory ReplaceScriptEngineFactory(ScriptEngineFactory factory);

}  // namespace zl
