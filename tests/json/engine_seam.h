#pragma once
// What the JSON tests put in place of the engine factory: no engine at all, or
// the real engine behind one that records every call made into it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "json/script_engine.h"

namespace zl {

// Puts a factory in place on this thread for the scope's life.
class ScopedEngineFactory {
 public:
  explicit ScopedEngineFactory(ScriptEngineFactory factory)
      : previous_(ReplaceScriptEngineFactory(std::move(factory))) {}
  ~ScopedEngineFactory() { ReplaceScriptEngineFactory(std::move(previous_)); }
  ScopedEngineFactory(const ScopedEngineFactory&) = delete;
  ScopedEngineFactory& operator=(const ScopedEngineFactory&) = delete;

 private:
  ScriptEngineFactory previous_;
};

// No engine can be made while one of these lives.
class NoEngineScope : public ScopedEngineFactory {
 public:
  NoEngineScope() : ScopedEngineFactory([] { return std::shared_ptr<ScriptEngine>(); }) {}
};

// One call into an engine: the member ("AddCode" or "Eval"), the kind its value
// is read as ("none", "number", "text", "bool", "generic"; empty for AddCode)
// and the script text in UTF-8.
struct EngineCall {
  std::string member;
  std::string kind;
  std::string script;
  bool operator==(const EngineCall&) const = default;
};

// A real engine that notes each call in `calls` before making it.
class RecordingEngine final : public ScriptEngine {
 public:
  RecordingEngine(std::shared_ptr<ScriptEngine> real, std::vector<EngineCall>& calls)
      : real_(std::move(real)), calls_(calls) {}

  bool AddCode(const ScriptText& script) override { return Note("AddCode", "", script).AddCode(script); }
  void Eval(const ScriptText& script) override { Note("Eval", "none", script).Eval(script); }
  double EvalNumber(const ScriptText& script) override { return Note("Eval", "number", script).EvalNumber(script); }
  Text EvalText(const ScriptText& script) override { return Note("Eval", "text", script).EvalText(script); }
  bool EvalBool(const ScriptText& script) override { return Note("Eval", "bool", script).EvalBool(script); }
  ScriptValue EvalGeneric(const ScriptText& script) override {
    return Note("Eval", "generic", script).EvalGeneric(script);
  }
  std::size_t MemoryInUse() const override { return real_->MemoryInUse(); }

 private:
  ScriptEngine& Note(const char* member, const char* kind, const ScriptText& script) {
    calls_.push_back({member, kind, script.Utf8()});
    return *real_;
  }

  std::shared_ptr<ScriptEngine> real_;
  std::vector<EngineCall>& calls_;
};

// Every engine made while one of these lives records its calls here.
class RecordedCalls : public ScopedEngineFactory {
 public:
  RecordedCalls()
      : ScopedEngineFactory([this]() -> std::shared_ptr<ScriptEngine> {
          std::shared_ptr<ScriptEngine> real = ScriptEngine::Create();
          if (!real) return nullptr;
          return std::make_shared<RecordingEngine>(std::move(real), calls_);
        }) {}

  std::vector<EngineCall>& calls() { return calls_; }

 private:
  std::vector<EngineCall> calls_;
};

// The real engine behind a stand-in that keeps the defaults of the ways that
// compile no script, so every operation runs its script, as before those ways
// existed.
class ScriptOnlyEngine final : public ScriptEngine {
 public:
  explicit ScriptOnlyEngine(std::shared_ptr<ScriptEngine> real) : real_(std::move(real)) {}

  bool AddCode(const ScriptText& script) override { return real_->AddCode(script); }
  void Eval(const ScriptText& script) override { real_->Eval(script); }
  double EvalNumber(const ScriptText& script) override { return real_->EvalNumber(script); }
  Text EvalText(const ScriptText& script) override { return real_->EvalText(script); }
  bool EvalBool(const ScriptText& script) override { return real_->EvalBool(script); }
  ScriptValue EvalGeneric(const ScriptText& script) override { return real_->EvalGeneric(script); }
  std::size_t MemoryInUse() const override { return real_->MemoryInUse(); }

 private:
  std::shared_ptr<ScriptEngine> real_;
};

// Every engine made while one of these lives is a ScriptOnlyEngine.
class ScriptOnlyEngines : public ScopedEngineFactory {
 public:
  ScriptOnlyEngines()
      : ScopedEngineFactory([]() -> std::shared_ptr<ScriptEngine> {
          std::shared_ptr<ScriptEngine> real = ScriptEngine::Create();
          if (!real) return nullptr;
          return std::make_shared<ScriptOnlyEngine>(std::move(real));
        }) {}
};

}  // namespace zl
