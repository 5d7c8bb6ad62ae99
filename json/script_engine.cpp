#include "json/script_engine.h"

#include <duktape.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "json/cesu8.h"
#include "platform/text/code_page.h"
#include "platform/diagnostic.h"

namespace zl {

namespace {

// What one heap may hold and holds now.
struct MemoryAccount {
  std::size_t cap = 0;
  std::size_t in_use = 0;
};

struct Heap {
  MemoryAccount memory;
  duk_context* context = nullptr;

  Heap() = default;
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  ~Heap() {
    if (context != nullptr) duk_destroy_heap(context);
  }
};

thread_local ScriptEngineFactory engine_factory;

// Each block carries its size in front, so that the heap's total can be kept
// without asking the C library.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

void* Allocate(void* user_data, duk_size_t size) {
  auto* memory = static_cast<MemoryAccount*>(user_data);
  if (size > memory->cap - memory->in_use) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (header == nullptr) return nullptr;
  header->size = size;
  memory->in_use += size;
  return header + 1;
}

void Free(void* user_data, void* block) {
  if (block == nullptr) return;
  auto* memory = static_cast<MemoryAccount*>(user_data);
  auto* header = static_cast<BlockHeader*>(block) - 1;
  memory->in_use -= header->size;
  std::free(header);
}

void* Reallocate(void* user_data, void* block, duk_size_t size) {
  if (block == nullptr) return Allocate(user_data, size);
  auto* memory = static_cast<MemoryAccount*>(user_data);
  auto* header = static_cast<BlockHeader*>(block) - 1;
  const std::size_t old_size = header->size;
  if (size > old_size && size - old_size > memory->cap - memory->in_use) return nullptr;
  auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
  if (moved == nullptr) return nullptr;  // the old block stays as it was
  moved->size = size;
  memory->in_use = memory->in_use - old_size + size;
  return moved + 1;
}

// Reached only for an error outside every protected call, which the engine class
// never makes; the engine cannot go on, so say why before ending the process.
[[noreturn]] void OnFatalError(void* /*user_data*/, const char* message) {
  PrintDiagnostic(std::string("the script engine failed: ") + (message != nullptr ? message : ""));
  std::abort();
}

bool IsAscii(const char* bytes, std::size_t length) {
  return std::all_of(bytes, bytes + length, [](char c) { return static_cast<unsigned char>(c) < 0x80U; });
}

// The string at `index` in code page 936.
Text TextAt(duk_context* context, duk_idx_t index) {
  duk_size_t length = 0;
  const char* bytes = duk_get_lstring(context, index, &length);
  if (bytes == nullptr) return {};
  if (IsAscii(bytes, length)) return Text(bytes, length);
  return Cp936FromUtf8(Utf8FromCesu8(std::string_view(bytes, length)));
}

// ToString of an object may run script (its own toString) and may throw.
duk_ret_t ConvertToString(duk_context* context, void* /*user_data*/) {
  duk_to_string(context, -1);
  return 1;
}

class DuktapeEngine final : public ScriptEngine {
 public:
  explicit DuktapeEngine(std::unique_ptr<Heap> heap) : heap_(std::move(heap)) {}

  bool AddCode(const ScriptText& script) override;
  void Eval(const ScriptText& script) override;
  double EvalNumber(const ScriptText& script) override;
  Text EvalText(const ScriptText& script) override;
  bool EvalBool(const ScriptText& script) override;
  ScriptValue EvalGeneric(const ScriptText& script) override;
  std::size_t MemoryInUse() const override { return heap_->memory.in_use; }

 private:
  // Runs the script as eval code; on success `read` turns the completion value on
  // top of the stack into the result, on failure the result is `failed`. The
  // value or the error is popped either way, so the stack never grows.
  template <typename T, typename Read>
  T EvalReading(const ScriptText& script, T failed, Read read) {
    duk_context* context = heap_->context;
    const std::string& code = script.Utf8();
    T result = std::move(failed);
    if (duk_peval_lstring(context, code.data(), code.size()) == DUK_EXEC_SUCCESS) result = read(context);
    duk_pop(context);
    return result;
  }

  std::unique_ptr<Heap> heap_;
};

}  // namespace

std::shared_ptr<ScriptEngine> ScriptEngine::Create(std::size_t memory_cap) {
  auto heap = std::make_unique<Heap>();
  heap->memory.cap = memory_cap;
  heap->context = duk_create_heap(Allocate, Reallocate, Free, &heap->memory, OnFatalError);
  if (heap->context == nullptr) return nullptr;
  return std::make_shared<DuktapeEngine>(std::move(heap));
}

std::shared_ptr<ScriptEngine> NewScriptEngine() { return engine_factory ? engine_factory() : ScriptEngine::Create(); }

ScriptEngineFactory ReplaceScriptEngineFactory(ScriptEngineFactory factory) {
  return std::exchange(engine_factory, std::move(factory));
}

bool DuktapeEngine::AddCode(const ScriptText& script) {
  duk_context* context = heap_->context;
  const std::string& code = script.Utf8();
  bool ran = false;
  if (duk_pcompile_lstring(context, 0, code.data(), code.size()) == DUK_EXEC_SUCCESS) {
    ran = duk_pcall(context, 0) == DUK_EXEC_SUCCESS;
  }
  duk_pop(context);  // the result, the function or the error
  return ran;
}

void DuktapeEngine::Eval(const ScriptText& script) {
  const std::string& code = script.Utf8();
  duk_peval_lstring_noresult(heap_->context, code.data(), code.size());
}

double DuktapeEngine::EvalNumber(const ScriptText& script) {
  return EvalReading(script, 0.0, [](duk_context* context) -> double {
    switch (duk_get_type(context, -1)) {
      case DUK_TYPE_NUMBER:
        return duk_get_number(context, -1);
      case DUK_TYPE_BOOLEAN:
        return duk_get_boolean(context, -1) ? 1 : 0;
      case DUK_TYPE_STRING: {
        // A string reads as the number it spells, if it spells one.
        if (duk_is_symbol(context, -1)) return 0;
        const double number = duk_to_number(context, -1);
        return number == number ? number : 0;
      }
      default:
        return 0;  // undefined, null and objects have no number form
    }
  });
}

Text DuktapeEngine::EvalText(const ScriptText& script) {
  return EvalReading(script, Text(), [](duk_context* context) -> Text {
    switch (duk_get_type(context, -1)) {
      case DUK_TYPE_UNDEFINED:
      case DUK_TYPE_NULL:
        return {};
      case DUK_TYPE_STRING:
        return TextAt(context, -1);
      default:
        if (duk_safe_call(context, ConvertToString, nullptr, 1, 1) != DUK_EXEC_SUCCESS) return {};
        return TextAt(context, -1);
    }
  });
}

bool DuktapeEngine::EvalBool(const ScriptText& script) {
  return EvalReading(script, false, [](duk_context* context) {
    return duk_to_boolean(context, -1) != 0;  // never runs script, never throws
  });
}

ScriptValue DuktapeEngine::EvalGeneric(const ScriptText& script) {
  return EvalReading(script, ScriptValue(), [](duk_context* context) -> ScriptValue {
    switch (duk_get_type(context, -1)) {
      case DUK_TYPE_UNDEFINED:
        return {};
      case DUK_TYPE_NULL:
        return nullptr;
      case DUK_TYPE_BOOLEAN:
        return duk_get_boolean(context, -1) != 0;
      case DUK_TYPE_NUMBER:
        return duk_get_number(context, -1);
      case DUK_TYPE_STRING:
        return TextAt(context, -1);
      default:
        return ScriptObject{};
    }
  });
}

}  // namespace zl
