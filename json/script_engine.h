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
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "json/script_text.h"
#include "platform/text.h"

namespace zl {

// A completion value read as "generic". Objects stay in the engine; only their
// kind comes out. An undefined value and a failed call are both std::monostate.
struct ScriptObject {
  bool operator==(const ScriptObject&) const = default;
};
using ScriptValue = std::variant<std::monostate, std::nullptr_t, bool, double, Text, ScriptObject>;

class ScriptEngine {
 public:
  static constexpr std::size_t kDefaultMemoryCap = std::size_t{1} << 30;

  // A new engine, or null when none can be made. `memory_cap` bounds the bytes the
  // heap may hold at once; past it an allocation fails inside the script.
  static std::shared_ptr<ScriptEngine> Create(std::size_t memory_cap = kDefaultMemoryCap);

  // While one of these lives, Create gives null on this thread: the engine being
  // unavailable, for tests of what its users do then.
  class UnavailableScope {
   public:
    UnavailableScope();
    ~UnavailableScope();
    UnavailableScope(const UnavailableScope&) = delete;
    UnavailableScope& operator=(const UnavailableScope&) = delete;

   private:
    bool previous_;
  };

  // One call into an engine: the member ("AddCode" or "Eval"), the kind its value
  // is read as ("none", "number", "text", "bool", "generic"; empty for AddCode)
  // and the script text in UTF-8.
  struct Call {
    std::string member;
    std::string kind;
    std::string script;
    bool operator==(const Call&) const = default;
  };

  // While one of these lives, every call into any engine on this thread is
  // recorded in it: what a test reads to see the exact scripts an operation runs.
  class CallLog {
   public:
    CallLog();
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    const std::vector<Call>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }

   private:
    friend class ScriptEngine;
    CallLog* previous_;
    std::vector<Call> calls_;
  };

  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // Runs the script as global code; true when it compiled and ran to the end.
  bool AddCode(const ScriptText& script);

  // Run the script as global eval code and read its completion value.
  void Eval(const ScriptText& script);                // none
  double EvalNumber(const ScriptText& script);        // 0 on failure, null or undefined
  Text EvalText(const ScriptText& script);            // empty on failure, null or undefined
  bool EvalBool(const ScriptText& script);            // false on failure, null or undefined
  ScriptValue EvalGeneric(const ScriptText& script);  // monostate on failure

  // Bytes the heap holds now.
  std::size_t MemoryInUse() const;

 private:
  struct Heap;
  explicit ScriptEngine(std::unique_ptr<Heap> heap);
  static void Record(const char* member, const char* kind, const ScriptText& script);

  std::unique_ptr<Heap> heap_;
};

}  // namespace zl
