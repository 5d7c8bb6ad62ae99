#include "json/script_engine.h"

#include <duktape.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "json/cesu8.h"
#include "json/json_index.h"
#include "platform/text/code_page.h"
#include "platform/diagnostic.h"

namespace zl {

namespace {

// What one heap may hold and holds now.
struct MemoryAccount {
  // in_use never exceeds cap, so cap - in_use cannot wrap below zero. Only the requested sizes
  // count, not the headers.
  std::size_t cap = 0;
  std::size_t in_use = 0;
};

// Duktape holds the address of the account, so a heap must stay where it was made; it is neither
// copied nor moved. Destroying the context calls Free, which still needs the account, and members
// outlive the destructor's body.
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

// Empty means the default engine.
thread_local ScriptEngineFactory engine_factory;

// Each block carries its size in front, so that the heap's total can be kept
// without asking the C library.
struct alignas(std::max_align_t) BlockHeader {
  // The alignment pads the header to a multiple of the strictest one, so the block right after it
  // suits any type.
  std::size_t size;
};

void* Allocate(void* user_data, duk_size_t size) {
  auto* memory = static_cast<MemoryAccount*>(user_data);
  // Subtracting avoids the overflow that in_use + size could have: with cap 100 and 90 in use, a
  // request for 20 exceeds the 10 left. On null Duktape collects garbage and tries again before it
  // raises a script error.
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
  // Read before realloc, which may move the header.
  const std::size_t old_size = header->size;
  // Only growth is checked, and only by the difference: going from 30 to 45 needs 15 more.
  // Shrinking passes even at the cap.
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

// An engine string's bytes in code page 936.
Text TextOfString(std::string_view bytes) {
  if (IsAscii(bytes.data(), bytes.size())) return Text(bytes);
  return Cp936FromUtf16(Utf16FromCesu8(bytes));
}

// The string at `index` in code page 936.
Text TextAt(duk_context* context, duk_idx_t index) {
  duk_size_t length = 0;
  const char* bytes = duk_get_lstring(context, index, &length);
  if (bytes == nullptr) return {};
  return TextOfString(std::string_view(bytes, length));
}

// ToString of an object may run script (its own toString) and may throw.
duk_ret_t ConvertToString(duk_context* context, void* /*user_data*/) {
  // Replaces the value on top of the stack in place; returning 1 hands it back as the one result
  // of duk_safe_call.
  duk_to_string(context, -1);
  return 1;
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

// A parsed document kept as its text and an index of it, not yet decoded.
struct KeptDocument {
  std::string variable;
  JsonIndex index;
};

struct DecodeCall {
  std::string_view variable;
  std::string* text;
};

// Sets the variable to the decoded value of the text. Holds no object of its
// own: an error inside leaves by a long jump, past any destructor.
duk_ret_t DecodeSafely(duk_context* context, void* user_data) {
  auto* call = static_cast<DecodeCall*>(user_data);
  duk_push_lstring(context, call->text->data(), call->text->size());
  std::string().swap(*call->text);  // the engine's copy is the one decoded
  duk_json_decode(context, -1);
  duk_put_global_lstring(context, call->variable.data(), call->variable.size());
  return 0;
}

// Pushes the value of a JSON number literal, or a string, and reads it as a
// number; for a literal also the engine's text of that number.
struct NumberCall {
  std::string_view bytes;
  bool literal;
  double number = 0;
  Text text = {};
};

double StringNumber(duk_context* context);

duk_ret_t NumberSafely(duk_context* context, void* user_data) {
  auto* call = static_cast<NumberCall*>(user_data);
  duk_push_lstring(context, call->bytes.data(), call->bytes.size());
  if (call->literal) {
    duk_json_decode(context, -1);
    call->number = duk_get_number(context, -1);
    duk_to_string(context, -1);
    call->text = TextAt(context, -1);
  } else {
    call->number = StringNumber(context);
  }
  return 0;
}

// The constructors whose prototypes a value decoded from JSON text inherits from.
enum class Prototype { kObject, kArray, kString, kNumber, kBoolean };

// Whether a prototype holds the name or inherits it.
struct InheritsCall {
  Prototype prototype;
  std::string_view name;
  bool inherits = true;
};

duk_ret_t InheritsSafely(duk_context* context, void* user_data) {
  auto* call = static_cast<InheritsCall*>(user_data);
  static constexpr const char* kConstructors[] = {"Object", "Array", "String", "Number", "Boolean"};
  duk_get_global_string(context, kConstructors[static_cast<int>(call->prototype)]);
  duk_get_prop_string(context, -1, "prototype");
  call->inherits = duk_has_prop_lstring(context, -1, call->name.data(), call->name.size()) != 0;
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
  std::optional<bool> ParseInto(std::string_view variable, Text& json) override;
  bool IsDecoded(std::string_view variable) const override { return !Keeps(variable); }
  std::optional<WalkedMember> Walk(std::string_view variable, const MemberPath& path, WalkReads reads) override;
  std::optional<int> Count(std::string_view variable, const MemberPath& path) override;
  void StopWalking() override { walking_ = false; }

 private:
  // Where a path leads in a kept document.
  struct Reached {
    enum class At { kThrew, kUndefined, kValue, kLength, kUnit };
    At at = At::kValue;
    JsonIndex::Node node = JsonIndex::Root();
    std::uint32_t length = 0;  // kLength: an array's or a string's length
    std::string unit;          // kUnit: a string's character, a string itself
  };

  bool Keeps(std::string_view variable) const { return kept_ && kept_->variable == variable; }
  // Before anything that needs the document's script values.
  void Decode();
  // The steps of `path` through the kept document, or nothing where only the
  // decoded values can tell (a property of a string, a name some prototype has).
  std::optional<Reached> Follow(const MemberPath& path);
  bool Inherits(Prototype prototype, std::string_view name);
  std::optional<WalkedMember> WalkKept(const MemberPath& path, WalkReads reads);
  std::optional<double> NumberOf(std::string_view bytes, bool literal, Text* text = nullptr);
  // The script's text of an array or object (its toString's), as engine string
  // bytes; nothing where a member of its own could change what toString does.
  bool AppendScriptText(JsonIndex::Node node, std::string& out);

  // Runs the script as eval code; on success `read` turns the completion value on
  // top of the stack into the result, on failure the result is `failed`. The
  // value or the error is popped either way, so the stack never grows.
  template <typename T, typename Read>
  T EvalReading(const ScriptText& script, T failed, Read read) {
    duk_context* context = heap_->context;
    T result = std::move(failed);
    if (RunEval(script) == DUK_EXEC_SUCCESS) result = read(context);
    duk_pop(context);
    return result;
  }

  // As duk_peval_lstring, leaving the completion value or the error on the
  // stack; a kept document is decoded only for a script that compiled.
  duk_int_t RunEval(const ScriptText& script) {
    duk_context* context = heap_->context;
    const std::string& code = script.Utf8();
    if (duk_pcompile_lstring(context, DUK_COMPILE_EVAL, code.data(), code.size()) != DUK_EXEC_SUCCESS) {
      return DUK_EXEC_ERROR;
    }
    Decode();
    duk_push_global_object(context);  // the `this` of eval code
    return duk_pcall_method(context, 0);
  }

  std::unique_ptr<Heap> heap_;
  bool walking_ = true;
  std::optional<KeptDocument> kept_;
  // What the prototypes answered for names an object or array of the kept
  // document lacks: a catalogue lacking a member asks once, not per entry.
  std::unordered_map<std::string, bool> inherits_[5];
};

}  // namespace

std::shared_ptr<ScriptEngine> ScriptEngine::Create(std::size_t memory_cap) {
  auto heap = std::make_unique<Heap>();
  // Creating the heap already allocates through the account, so with the cap still 0 it would
  // fail.
  heap->memory.cap = memory_cap;
  heap->context = duk_create_heap(Allocate, Reallocate, Free, &heap->memory, OnFatalError);
  // The cap may be too small even for an empty heap. The half-made Heap then goes without a
  // context to destroy.
  if (heap->context == nullptr) return nullptr;
  return std::make_shared<DuktapeEngine>(std::move(heap));
}

std::shared_ptr<ScriptEngine> NewScriptEngine() { return engine_factory ? engine_factory() : ScriptEngine::Create(); }

// Affects the calling thread only. The previous factory comes back so that the caller can restore
// it.
ScriptEngineFactory ReplaceScriptEngineFactory(ScriptEngineFactory factory) {
  return std::exchange(engine_factory, std::move(factory));
}

bool DuktapeEngine::AddCode(const ScriptText& script) {
  duk_context* context = heap_->context;
  const std::string& code = script.Utf8();
  bool ran = false;
  if (duk_pcompile_lstring(context, 0, code.data(), code.size()) == DUK_EXEC_SUCCESS) {
    Decode();
    ran = duk_pcall(context, 0) == DUK_EXEC_SUCCESS;
  }
  duk_pop(context);  // the result, the function or the error
  return ran;
}

void DuktapeEngine::Eval(const ScriptText& script) {
  RunEval(script);
  duk_pop(heap_->context);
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

std::optional<bool> DuktapeEngine::ParseInto(std::string_view variable, Text& json) {
  if (Keeps(variable)) kept_.reset();  // replaced unseen
  Decode();                            // another variable's
  duk_context* context = heap_->context;
  const auto keep = [&](JsonIndex index) {
    const bool set = index.KindOf(JsonIndex::Root()) != JsonIndex::Kind::kNull;
    kept_.emplace(KeptDocument{std::string(variable), std::move(index)});
    // What the variable held goes now; nothing reads it before Decode.
    duk_push_null(context);
    duk_put_global_lstring(context, variable.data(), variable.size());
    return set;
  };
  if (walking_) {
    if (std::optional<JsonIndex> index = JsonIndex::Build(json, JsonIndex::Encoding::kCodePage936)) {
      return keep(std::move(*index));
    }
  }
  std::string cesu8 = Cesu8FromCp936(json);
  std::string().swap(json);
  if (walking_) {
    if (std::optional<JsonIndex> index = JsonIndex::Build(cesu8)) return keep(std::move(*index));
  }
  ParseCall call{variable, &cesu8};
  duk_safe_call(context, ParseSafely, &call, 0, 1);
  duk_pop(context);  // the error, or undefined
  return call.set;
}

void DuktapeEngine::Decode() {
  if (!kept_) return;
  const std::string variable = std::move(kept_->variable);
  std::string text = kept_->index.TakeEngineText();
  kept_.reset();
  DecodeCall call{variable, &text};
  duk_context* context = heap_->context;
  // Failing (out of memory) leaves the variable null.
  duk_safe_call(context, DecodeSafely, &call, 0, 1);
  duk_pop(context);
}

bool DuktapeEngine::Inherits(Prototype prototype, std::string_view name) {
  auto& known = inherits_[static_cast<int>(prototype)];
  const auto found = known.find(std::string(name));
  if (found != known.end()) return found->second;
  InheritsCall call{prototype, name};
  duk_context* context = heap_->context;
  if (duk_safe_call(context, InheritsSafely, &call, 0, 1) != DUK_EXEC_SUCCESS) call.inherits = true;
  duk_pop(context);
  known.emplace(std::string(name), call.inherits);
  return call.inherits;
}

std::optional<double> DuktapeEngine::NumberOf(std::string_view bytes, bool literal, Text* text) {
  NumberCall call{bytes, literal};
  duk_context* context = heap_->context;
  const bool done = duk_safe_call(context, NumberSafely, &call, 0, 1) == DUK_EXEC_SUCCESS;
  duk_pop(context);
  if (!done) return std::nullopt;
  if (text != nullptr) *text = std::move(call.text);
  return call.number;
}

namespace {

bool StartsUnit(char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }

// The UTF-16 units of an engine string: one sequence of bytes each.
std::uint32_t UnitsOf(std::string_view bytes) {
  return static_cast<std::uint32_t>(std::count_if(bytes.begin(), bytes.end(), StartsUnit));
}

// The bytes of the unit at `index`, which is below UnitsOf(bytes).
std::string UnitAt(std::string_view bytes, std::uint32_t index) {
  std::size_t at = 0;
  for (std::uint32_t seen = 0; at < bytes.size(); ++at) {
    if (StartsUnit(bytes[at]) && seen++ == index) break;
  }
  std::size_t end = at + 1;
  while (end < bytes.size() && !StartsUnit(bytes[end])) ++end;
  return std::string(bytes.substr(at, end - at));
}

}  // namespace

std::optional<DuktapeEngine::Reached> DuktapeEngine::Follow(const MemberPath& path) {
  const JsonIndex& index = kept_->index;
  using At = Reached::At;
  Reached reached;
  bool unsure = false;
  path.ForEachStep([&](const MemberPath::Step& step) {
    if (unsure || reached.at == At::kThrew) return;
    if (reached.at == At::kUndefined) {
      reached.at = At::kThrew;  // the script throws on a property of undefined
      return;
    }
    std::string decimal;
    const std::string_view name = step.name.empty() ? (decimal = std::to_string(step.index)) : step.name;
    // A name the value lacks: undefined, unless a prototype has it.
    const auto inherited = [&](Prototype prototype) {
      if (Inherits(prototype, name)) {
        unsure = true;
      } else {
        reached.at = At::kUndefined;
      }
    };
    if (reached.at == At::kLength) {
      inherited(Prototype::kNumber);
      return;
    }
    if (reached.at == At::kUnit) {
      if (step.name == "length") {
        reached.at = At::kLength;
        reached.length = 1;
      } else if (!(step.name.empty() && step.index == 0)) {
        inherited(Prototype::kString);
      }
      return;
    }
    switch (index.KindOf(reached.node)) {
      case JsonIndex::Kind::kNull:
        reached.at = At::kThrew;
        return;
      case JsonIndex::Kind::kObject:
        if (const std::optional<JsonIndex::Node> value = index.Member(reached.node, name)) {
          reached.node = *value;
        } else {
          inherited(Prototype::kObject);
        }
        return;
      case JsonIndex::Kind::kArray:
        if (step.name.empty()) {
          if (const std::optional<JsonIndex::Node> element = index.Element(reached.node, step.index)) {
            reached.node = *element;
            return;
          }
        } else if (step.name == "length") {
          reached.at = At::kLength;
          reached.length = index.Size(reached.node);
          return;
        }
        inherited(Prototype::kArray);
        return;
      case JsonIndex::Kind::kString: {
        const std::string bytes = index.StringValue(reached.node);
        if (step.name == "length") {
          reached.at = At::kLength;
          reached.length = UnitsOf(bytes);
        } else if (step.name.empty() && step.index < UnitsOf(bytes)) {
          reached.at = At::kUnit;
          reached.unit = UnitAt(bytes, step.index);
        } else {
          inherited(Prototype::kString);
        }
        return;
      }
      case JsonIndex::Kind::kNumber:
        inherited(Prototype::kNumber);
        return;
      case JsonIndex::Kind::kFalse:
      case JsonIndex::Kind::kTrue:
        inherited(Prototype::kBoolean);
        return;
    }
  });
  if (unsure) return std::nullopt;
  return reached;
}

bool DuktapeEngine::AppendScriptText(JsonIndex::Node node, std::string& out) {
  const JsonIndex& index = kept_->index;
  switch (index.KindOf(node)) {
    case JsonIndex::Kind::kNull:
      return true;  // as an element: nothing
    case JsonIndex::Kind::kFalse:
      out += "false";
      return true;
    case JsonIndex::Kind::kTrue:
      out += "true";
      return true;
    case JsonIndex::Kind::kNumber: {
      Text text;
      if (!NumberOf(index.Literal(node), true, &text)) return false;
      out += text;  // digits, signs and letters: the same bytes in either form
      return true;
    }
    case JsonIndex::Kind::kString:
      out += index.StringValue(node);
      return true;
    case JsonIndex::Kind::kObject:
      if (index.Member(node, "toString") || index.Member(node, "valueOf")) return false;
      out += "[object Object]";
      return true;
    case JsonIndex::Kind::kArray:
      for (std::uint32_t i = 0; i < index.Size(node); ++i) {
        if (i > 0) out += ',';
        if (!AppendScriptText(*index.Element(node, i), out)) return false;
      }
      return true;
  }
  return false;
}

std::optional<WalkedMember> DuktapeEngine::WalkKept(const MemberPath& path, WalkReads reads) {
  const std::optional<Reached> reached = Follow(path);
  if (!reached) return std::nullopt;
  const JsonIndex& index = kept_->index;
  WalkedMember member;
  switch (reached->at) {
    case Reached::At::kThrew:
      member.kind = WalkedMember::Kind::kThrew;
      return member;
    case Reached::At::kUndefined:
      member.kind = WalkedMember::Kind::kUndefined;
      return member;
    case Reached::At::kLength:
      member.kind = WalkedMember::Kind::kNumber;
      member.number = reached->length;
      if (reads == WalkReads::kText) member.text = std::to_string(reached->length);
      return member;
    case Reached::At::kUnit:
      member.kind = WalkedMember::Kind::kString;
      if (reads == WalkReads::kText) member.text = TextOfString(reached->unit);
      if (reads == WalkReads::kNumber) {
        const std::optional<double> number = NumberOf(reached->unit, false);
        if (!number) return std::nullopt;
        member.number = *number;
      }
      return member;
    case Reached::At::kValue:
      break;
  }
  switch (index.KindOf(reached->node)) {
    case JsonIndex::Kind::kNull:
      member.kind = WalkedMember::Kind::kNull;
      break;
    case JsonIndex::Kind::kFalse:
    case JsonIndex::Kind::kTrue:
      member.kind = WalkedMember::Kind::kBoolean;
      member.number = index.KindOf(reached->node) == JsonIndex::Kind::kTrue ? 1 : 0;
      break;
    case JsonIndex::Kind::kNumber: {
      const std::optional<double> number =
          NumberOf(index.Literal(reached->node), true, reads == WalkReads::kText ? &member.text : nullptr);
      if (!number) return std::nullopt;
      member.kind = WalkedMember::Kind::kNumber;
      member.number = *number;
      break;
    }
    case JsonIndex::Kind::kString: {
      member.kind = WalkedMember::Kind::kString;
      if (reads == WalkReads::kText) {
        if (const std::optional<std::string_view> text = index.Cp936Value(reached->node)) {
          member.text = Text(*text);
        } else {
          member.text = TextOfString(index.StringValue(reached->node));
        }
      }
      if (reads == WalkReads::kNumber) {
        const std::optional<double> number = NumberOf(index.StringValue(reached->node), false);
        if (!number) return std::nullopt;
        member.number = *number;
      }
      break;
    }
    case JsonIndex::Kind::kObject:
    case JsonIndex::Kind::kArray: {
      const bool array = index.KindOf(reached->node) == JsonIndex::Kind::kArray;
      member.kind = array ? WalkedMember::Kind::kArray : WalkedMember::Kind::kObject;
      if (reads == WalkReads::kText) {
        std::string text;
        if (!AppendScriptText(reached->node, text)) return std::nullopt;
        member.text = TextOfString(text);
      }
      break;
    }
  }
  return member;
}

std::optional<int> DuktapeEngine::Count(std::string_view variable, const MemberPath& path) {
  if (!walking_ || !Keeps(variable)) return std::nullopt;
  const std::optional<Reached> reached = Follow(path);
  std::optional<int> count;
  if (reached) {
    const JsonIndex& index = kept_->index;
    switch (reached->at) {
      case Reached::At::kThrew:
        count = 0;
        break;
      case Reached::At::kUndefined:
        count = -2;
        break;
      case Reached::At::kLength:
        count = 0;  // a number's for-in yields only the two inherited names
        break;
      case Reached::At::kUnit:
        count = 1;
        break;
      case Reached::At::kValue:
        switch (index.KindOf(reached->node)) {
          case JsonIndex::Kind::kNull:
            count = -2;
            break;
          case JsonIndex::Kind::kArray:
            count = static_cast<int>(index.Size(reached->node));
            break;
          case JsonIndex::Kind::kObject:
            // An own member of either inherited name hides that one from the loop.
            count = static_cast<int>(index.DistinctMembers(reached->node)) -
                    (index.Member(reached->node, "toJSONString") ? 1 : 0) -
                    (index.Member(reached->node, "parseJSON") ? 1 : 0);
            break;
          case JsonIndex::Kind::kString:  // its characters' indexes
            count = static_cast<int>(UnitsOf(index.StringValue(reached->node)));
            break;
          case JsonIndex::Kind::kNumber:
          case JsonIndex::Kind::kFalse:
          case JsonIndex::Kind::kTrue:
            count = 0;
            break;
        }
        break;
    }
  }
  if (!count) Decode();
  return count;
}

std::optional<WalkedMember> DuktapeEngine::Walk(std::string_view variable, const MemberPath& path, WalkReads reads) {
  if (!walking_) return std::nullopt;
  if (Keeps(variable)) {
    if (std::optional<WalkedMember> member = WalkKept(path, reads)) return member;
    Decode();
  }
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
        if (reads == WalkReads::kText) {
          duk_to_string(context, -1);  // a number's never throws
          member.text = TextAt(context, -1);
        }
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
