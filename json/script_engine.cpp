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
  return Cp936FromUtf16(Utf16FromCesu8(std::string_view(bytes, length)));
}

// ToString of an object may run script (its own toString) and may throw.
duk_ret_t ConvertToString(duk_context* context, void* /*user_data*/) {
  duk_to_string(context, -1);
  return 1;
}

// A code-page-936 text as the engine's string of it: the characters the script
// lexer makes of the text between quotes, each UTF-16 unit in its own sequence
// (CESU-8), a lone surrogate as U+FFFD, as the script text's escaping has it.
std::string Cesu8FromCp936(const Text& text) {
  if (IsAscii(text.data(), text.size())) return std::string(text);
  const auto high = [](char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
  const auto low = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
  std::string cesu8;
  cesu8.reserve(text.size() + text.size() / 2);
  const auto append = [&cesu8](char32_t unit) {
    if (unit < 0x80) {
      cesu8 += static_cast<char>(unit);
    } else if (unit < 0x800) {
      cesu8 += static_cast<char>(0xC0U | (unit >> 6U));
      cesu8 += static_cast<char>(0x80U | (unit & 0x3FU));
    } else {
      cesu8 += static_cast<char>(0xE0U | (unit >> 12U));
      cesu8 += static_cast<char>(0x80U | ((unit >> 6U) & 0x3FU));
      cesu8 += static_cast<char>(0x80U | (unit & 0x3FU));
    }
  };
  // A character of code page 936 is one byte, or a lead byte (0x81 to 0xFE) and
  // the next, whatever that is: after either the converter starts afresh. So an
  // ASCII byte that no lead byte takes begins a run of plain ASCII, copied as
  // it stands, and only the runs between go through the converter.
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  for (std::size_t at = 0; at < text.size();) {
    if (byte(at) < 0x80U) {
      cesu8 += text[at++];
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && byte(end) >= 0x80U) end += (byte(end) >= 0x81U && byte(end) <= 0xFEU) ? 2 : 1;
    end = std::min(end, text.size());
    const std::u16string units = Utf16FromCp936(std::string_view(text).substr(at, end - at));
    for (std::size_t i = 0; i < units.size(); ++i) {
      const char32_t unit = units[i];
      if (high(unit) && i + 1 < units.size() && low(units[i + 1])) {
        append(unit);
        append(units[++i]);
      } else {
        append(high(unit) || low(unit) ? 0xFFFD : unit);
      }
    }
    at = end;
  }
  return cesu8;
}

struct ParseCall {
  std::string_view variable;
  std::string* cesu8;
  bool set = false;
};

duk_ret_t ParseSafely(duk_context* context, void* user_data) {
  auto* call = static_cast<ParseCall*>(user_data);
  duk_push_null(context);
  duk_put_global_lstring(context, call->variable.data(), call->variable.size());
  duk_push_lstring(context, call->cesu8->data(), call->cesu8->size());
  std::string().swap(*call->cesu8);  // the engine's copy is the one decoded: a long text is not held twice
  duk_json_decode(context, -1);
  call->set = !duk_is_null_or_undefined(context, -1);
  duk_put_global_lstring(context, call->variable.data(), call->variable.size());
  return 0;
}

struct WalkCall {
  std::string_view variable;
  const MemberPath* path;
  bool threw = false;
};

// Leaves the value at the path on the stack, or undefined with `threw` set when
// a step goes through undefined or null.
duk_ret_t WalkSafely(duk_context* context, void* user_data) {
  auto* call = static_cast<WalkCall*>(user_data);
  duk_get_global_lstring(context, call->variable.data(), call->variable.size());
  call->path->ForEachStep([context, call](const MemberPath::Step& step) {
    if (call->threw) return;
    if (duk_is_null_or_undefined(context, -1)) {
      call->threw = true;
      return;
    }
    if (step.name.empty()) {
      duk_get_prop_index(context, -1, step.index);
    } else {
      duk_get_prop_lstring(context, -1, step.name.data(), step.name.size());
    }
    duk_remove(context, -2);
  });
  return 1;
}

// A string's number, as EvalNumber reads one: 0 when it spells none.
double StringNumber(duk_context* context) {
  const double number = duk_to_number(context, -1);
  return number == number ? number : 0;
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
  std::optional<bool> ParseInto(std::string_view variable, const Text& json) override;
  std::optional<WalkedMember> Walk(std::string_view variable, const MemberPath& path, WalkReads reads) override;
  void StopWalking() override { walking_ = false; }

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
  bool walking_ = true;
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
        return StringNumber(context);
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

std::optional<bool> DuktapeEngine::ParseInto(std::string_view variable, const Text& json) {
  std::string cesu8 = Cesu8FromCp936(json);
  ParseCall call{variable, &cesu8};
  duk_context* context = heap_->context;
  duk_safe_call(context, ParseSafely, &call, 0, 1);
  duk_pop(context);  // the error, or undefined
  return call.set;
}

std::optional<WalkedMember> DuktapeEngine::Walk(std::string_view variable, const MemberPath& path, WalkReads reads) {
  if (!walking_) return std::nullopt;
  duk_context* context = heap_->context;
  WalkCall call{variable, &path};
  WalkedMember member;
  if (duk_safe_call(context, WalkSafely, &call, 0, 1) != DUK_EXEC_SUCCESS || call.threw) {
    member.kind = WalkedMember::Kind::kThrew;
  } else {
    switch (duk_get_type(context, -1)) {
      case DUK_TYPE_UNDEFINED:
        member.kind = WalkedMember::Kind::kUndefined;
        break;
      case DUK_TYPE_NULL:
        member.kind = WalkedMember::Kind::kNull;
        break;
      case DUK_TYPE_BOOLEAN:
        member.kind = WalkedMember::Kind::kBoolean;
        member.number = duk_get_boolean(context, -1) ? 1 : 0;
        break;
      case DUK_TYPE_NUMBER:
        member.kind = WalkedMember::Kind::kNumber;
        member.number = duk_get_number(context, -1);
        break;
      case DUK_TYPE_STRING:
        if (duk_is_symbol(context, -1)) {
          member.kind = WalkedMember::Kind::kOther;
          break;
        }
        member.kind = WalkedMember::Kind::kString;
        if (reads == WalkReads::kText) member.text = TextAt(context, -1);
        if (reads == WalkReads::kNumber) member.number = StringNumber(context);
        break;
      default:
        member.kind = WalkedMember::Kind::kOther;
        break;
    }
  }
  duk_pop(context);
  return member;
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
