#include "json/json_object.h"

namespace zl {
namespace {

// Loaded into every new engine. get__count counts what a for-in loop yields,
// starting from -2 for the two inherited names the second statement adds to every
// object and array. The engine has a JSON object of its own, so no JSON script is
// needed before them.
constexpr std::string_view kEmbeddedScript =
    "function get__count(c){var i=-2;for(v in c)i++;return i}"
    "if(!Object.prototype.toJSONString){Object.prototype.toJSONString=function(filter){"
    "return JSON.stringify(this,filter)};Object.prototype.parseJSON=function(filter){"
    "return JSON.parse(this,filter)}}";

// One name serves separate documents because each is created in its own engine; a copy is meant to
// reach the same variable.
constexpr std::string_view kDocumentVariable = "da";

// A text value between quotes (raw false) or as a script expression (raw true).
ScriptText& AppendValue(ScriptText& script, const Text& value, bool raw) {
  // The caller's text becomes part of the statement here, so it has to be a complete script
  // expression.
  if (raw) return script.Code(value);
  return script.Code("'").Escaped(value).Code("'");
}

}  // namespace

// The name is set first because InitEngine builds the variable's declaration from it.
JsonObject::JsonObject() {
  variable_name_ = Text(kDocumentVariable);
  InitEngine();
}

JsonObject::JsonObject(Text variable_name, std::shared_ptr<ScriptEngine> engine)
    : variable_name_(std::move(variable_name)), engine_(std::move(engine)) {}

JsonObject::~JsonObject() { JsonObject::Destroy(); }

// Only this object's share of the engine goes; a copy keeps it alive and goes on working.
void JsonObject::Destroy() {
  engine_.reset();
  variable_name_.clear();
}

// The private constructor skips InitEngine, which would otherwise put an empty object in place of
// the shared document.
std::unique_ptr<JsonObject> JsonObject::Copy() const {
  return std::unique_ptr<JsonObject>(new JsonObject(variable_name_, engine_));
}

// When no engine can be made, the two calls after it do nothing and the object stays without one.
void JsonObject::InitEngine() {
  engine_ = NewScriptEngine();
  AddCode(ScriptText().Code(kEmbeddedScript));
  EvalNumber(ScriptText().Code("var ").Code(variable_name_).Code("={}"));
}

bool JsonObject::Parse(const Text& json) { return Parse(Text(json)); }

bool JsonObject::Parse(Text&& json) {
  if (engine_) {
    engine_.reset();
    InitEngine();
  }
  if (!engine_) return false;
  if (const std::optional<bool> parsed = engine_->ParseInto(variable_name_, json)) return *parsed;
  EvalNumber(ScriptText().Code("var ").Code(variable_name_).Code("=null"));
  AddCode(ScriptText().Code("var ").Code(variable_name_).Code("=JSON.parse('").Escaped(json).Code("')"));
  return EvalBool(ScriptText().Code("null !=").Code(variable_name_));
}

Text JsonObject::ToText() { return EvalText(ScriptText().Code("JSON.stringify(").Code(variable_name_).Code(")")); }

// --- Target expressions -----------------------------------------------------

Text JsonObject::MemberTarget(const Text& path) const { return TextConcat(variable_name_, ".", path); }

// "[0].name" becomes da[0].name and "name" becomes da.name.
Text JsonObject::ElementOrMemberTarget(const Text& path) const {
  if (TextLeft(path, 1) == "[") return TextConcat(variable_name_, path);
  return TextConcat(variable_name_, ".", path);
}

// A path that is not empty must start with a member name, since a dot is put before it.
Text JsonObject::DocumentOrMemberTarget(const Text& path) const {
  if (path.empty()) return variable_name_;
  return TextConcat(variable_name_, ".", path);
}

Text JsonObject::CountTarget(const Text& path) const {
  if (path.empty()) return variable_name_;
  return ElementOrMemberTarget(path);
}

std::optional<WalkedMember> JsonObject::Walk(const Text& target, WalkReads reads) {
  if (!engine_) return std::nullopt;
  const std::optional<MemberPath> path = MemberPath::Of(std::string_view(target).substr(variable_name_.size()));
  if (!path) {
    Vouch(target);
    return std::nullopt;
  }
  return engine_->Walk(variable_name_, *path, reads);
}

void JsonObject::Vouch(const Text& target) {
  if (!engine_) return;
  const std::string_view chain = std::string_view(target).substr(variable_name_.size());
  // "da." and "da.[" never compile, so a script that holds them runs nothing.
  if (chain == "." || chain.starts_with(".[")) return;
  if (!MemberPath::Of(chain)) engine_->StopWalking();
}

void JsonObject::StopWalking() {
  if (engine_) engine_->StopWalking();
}

// --- Member operations ------------------------------------------------------

void JsonObject::SetMember(const Text& path, const Text& value, bool raw) {
  ScriptText script;
  const Text target = MemberTarget(path);
  Vouch(target);
  script.Code(target);
  if (raw) {
    StopWalking();
    script.Code("= eval(").Code(value.empty() ? Text("{}") : value).Code(")");
  } else {
    script.Code("='").Escaped(value).Code("'");
  }
  Eval(script);
}

void JsonObject::SetMemberExpr(const Text& path, const Text& expression) {
  StopWalking();
  Eval(ScriptText().Code(MemberTarget(path)).Code("= eval(").Code(expression).Code(")"));
}

void JsonObject::SetNumber(const Text& path, double number) {
  Vouch(MemberTarget(path));
  Eval(ScriptText().Code(MemberTarget(path)).Code("=").Code(TextFromNumber(number)));
}

double JsonObject::GetNumber(const Text& path) {
  const Text target = MemberTarget(path);
  if (const std::optional<WalkedMember> member = Walk(target, WalkReads::kNumber)) {
    // Objects and symbols have no number form; undefined, null and a throw read 0.
    switch (member->kind) {
      case WalkedMember::Kind::kObject:
      case WalkedMember::Kind::kArray:
      case WalkedMember::Kind::kOther:
        return 0;
      default:
        return member->number;
    }
  }
  return EvalNumber(ScriptText().Code(target));
}

Text JsonObject::MemberToText(const Text& path) {
  Vouch(MemberTarget(path));
  return EvalText(ScriptText().Code("JSON.stringify(").Code(MemberTarget(path)).Code(")"));
}

Text JsonObject::GetText(const Text& path, bool json) {
  const Text target = ElementOrMemberTarget(path);
  if (json) {
    Vouch(target);
    return EvalText(ScriptText().Code("JSON.stringify(").Code(target).Code(")"));
  }
  if (!engine_) return {};
  if (std::optional<WalkedMember> member = Walk(target, WalkReads::kText)) {
    switch (member->kind) {
      case WalkedMember::Kind::kThrew:
      case WalkedMember::Kind::kUndefined:
      case WalkedMember::Kind::kNull:
        return {};
      case WalkedMember::Kind::kString:
        return std::move(member->text);
      case WalkedMember::Kind::kBoolean:
        return member->number != 0 ? "true" : "false";
      case WalkedMember::Kind::kNumber:
        // An element path's type is never asked ("da.[0]" does not compile), so
        // its number is the script's own text of it.
        if (TextLeft(path, 1) != "[") return TextFromNumber(member->number);
        return std::move(member->text);
      case WalkedMember::Kind::kObject:  // "[object Object]", or the elements joined
      case WalkedMember::Kind::kArray:
        return std::move(member->text);
      case WalkedMember::Kind::kOther:
        break;
    }
  }
  if (TypeOf(path) == JsonType::kNumber) return TextFromNumber(GetNumber(path));
  return EvalText(ScriptText().Code(target));
}

std::unique_ptr<JsonObject> JsonObject::GetObject(const Text& path) {
  auto member = std::make_unique<JsonObject>();
  Vouch(ElementOrMemberTarget(path));
  const Text json = EvalText(ScriptText().Code("JSON.stringify(").Code(ElementOrMemberTarget(path)).Code(")"));
  member->Parse(json);
  return member;
}

int JsonObject::Count(const Text& path) {
  if (engine_) {
    const Text target = CountTarget(path);
    if (const std::optional<MemberPath> steps =
            MemberPath::Of(std::string_view(target).substr(variable_name_.size()))) {
      if (const std::optional<int> count = engine_->Count(variable_name_, *steps)) return *count;
    }
  }
  Vouch(CountTarget(path));
  return IntFromReal(EvalNumber(ScriptText().Code("get__count(").Code(CountTarget(path)).Code(")")));
}

void JsonObject::AddArrayItem(const Text& value, const Text& path, bool raw) {
  const Text target = DocumentOrMemberTarget(path);
  Vouch(target);
  if (raw) StopWalking();
  ScriptText script;
  script.Code("if (Object.prototype.toString.call(")
      .Code(target)
      .Code(") != '[object Array]') { ")
      .Code(target)
      .Code("=new Array();} ")
      .Code(target)
      .Code(".push(");
  AppendValue(script, value, raw).Code(")");
  Eval(script);
}

std::unique_ptr<JsonObject> JsonObject::GetArrayObject(int index, const Text& path) {
  auto element = std::make_unique<JsonObject>();
  Vouch(DocumentOrMemberTarget(path));
  const Text json = EvalText(ScriptText()
                                 .Code("JSON.stringify(")
                                 .Code(DocumentOrMemberTarget(path))
                                 .Code("[")
                                 .Code(TextFromNumber(index))
                                 .Code("])"));
  element->Parse(json);
  return element;
}

Text JsonObject::GetArrayText(int index, const Text& path, bool json) {
  Vouch(DocumentOrMemberTarget(path));
  ScriptText script;
  if (json) script.Code("JSON.stringify(");
  script.Code(DocumentOrMemberTarget(path)).Code("[").Code(TextFromNumber(index)).Code("]");
  if (json) script.Code(")");
  return EvalText(script);
}

void JsonObject::SetArrayItem(int index, const Text& value, bool raw) {
  if (raw) StopWalking();
  ScriptText script;
  script.Code(variable_name_).Code("[").Code(TextFromNumber(index)).Code("]=");
  AppendValue(script, value, raw);
  Eval(script);
}

// Later elements move down by one. A negative index counts from the end, so -1 removes the last
// element.
void JsonObject::RemoveArrayItem(int index) {
  Eval(ScriptText().Code(variable_name_).Code(".splice(").Code(TextFromNumber(index)).Code(",1)"));
}

void JsonObject::DeleteMember(const Text& path) {
  Vouch(MemberTarget(path));
  EvalText(ScriptText().Code("delete ").Code(MemberTarget(path)));
}

void JsonObject::Reset(JsonType type) {
  switch (type) {
    case JsonType::kNull:
    case JsonType::kObject:
      EvalNumber(ScriptText().Code("var ").Code(variable_name_).Code("={}"));
      break;
    case JsonType::kArray:
      EvalNumber(ScriptText().Code("var ").Code(variable_name_).Code("=new Array()"));
      break;
    default:
      break;
  }
}

void JsonObject::SetValue(const Text& value, bool raw) {
  if (raw) StopWalking();
  ScriptText script;
  script.Code(variable_name_).Code("=");
  AppendValue(script, value, raw);
  EvalBool(script);
}

bool JsonObject::HasMember(const Text& path) {
  const Text target = MemberTarget(path);
  if (const std::optional<WalkedMember> member = Walk(target, WalkReads::kKind)) {
    return member->kind != WalkedMember::Kind::kThrew && member->kind != WalkedMember::Kind::kUndefined &&
           member->kind != WalkedMember::Kind::kNull;
  }
  return EvalBool(ScriptText().Code(target).Code(" !=null"));
}

int JsonObject::MemberNames(TextList& names, const Text& path) {
  Vouch(DocumentOrMemberTarget(path));
  Text listed = EvalText(ScriptText()
                             .Code("var ary=''; for (var key in ")
                             .Code(DocumentOrMemberTarget(path))
                             .Code(") {ary=ary+ key+','; }"));
  // The two names every object inherits from the embedded script.
  listed = TextReplace(listed, "toJSONString,", "", 1, kAll, true);
  listed = TextReplace(listed, "parseJSON,", "", 1, kAll, true);
  EvalGeneric(ScriptText().Code("ary=null"));
  names = TextSplit(listed, ",");
  return names.Size();
}

JsonType JsonObject::TypeOf(const Text& path) {
  const Text target = DocumentOrMemberTarget(path);
  if (const std::optional<WalkedMember> member = Walk(target, WalkReads::kKind)) {
    switch (member->kind) {
      case WalkedMember::Kind::kThrew:  // neither test runs
      case WalkedMember::Kind::kBoolean:
        return JsonType::kOther;
      case WalkedMember::Kind::kUndefined:
      case WalkedMember::Kind::kNull:
        return JsonType::kNull;
      case WalkedMember::Kind::kNumber:
        return JsonType::kNumber;
      case WalkedMember::Kind::kString:
        return JsonType::kString;
      case WalkedMember::Kind::kObject:
        return JsonType::kObject;
      case WalkedMember::Kind::kArray:
        return JsonType::kArray;
      case WalkedMember::Kind::kOther:
        break;  // an object's kind is read from its JSON text, by the script
    }
  }
  if (EvalBool(ScriptText().Code(target).Code("==null"))) return JsonType::kNull;
  const Text type = EvalText(ScriptText().Code("typeof (").Code(target).Code(")"));
  if (type == "string") return JsonType::kString;
  if (type == "object") {
    const Text json = EvalText(ScriptText().Code("JSON.stringify(").Code(target).Code(")"));
    return TextLeft(json, 1) == "[" ? JsonType::kArray : JsonType::kObject;
  }
  if (type == "number") return JsonType::kNumber;
  return JsonType::kOther;
}

// The engine stays, so copies see the emptied document too, unlike after Parse.
void JsonObject::Clear() { Eval(ScriptText().Code(variable_name_).Code("={}")); }

// --- Engine calls -----------------------------------------------------------

bool JsonObject::AddCode(const ScriptText& script) { return engine_ && engine_->AddCode(script); }

void JsonObject::Eval(const ScriptText& script) {
  if (engine_) engine_->Eval(script);
}

double JsonObject::EvalNumber(const ScriptText& script) { return engine_ ? engine_->EvalNumber(script) : 0; }

Text JsonObject::EvalText(const ScriptText& script) { return engine_ ? engine_->EvalText(script) : Text(); }

bool JsonObject::EvalBool(const ScriptText& script) { return engine_ && engine_->EvalBool(script); }

ScriptValue JsonObject::EvalGeneric(const ScriptText& script) {
  return engine_ ? engine_->EvalGeneric(script) : ScriptValue();
}

}  // namespace zl
