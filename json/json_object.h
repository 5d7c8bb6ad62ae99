#pragma once
// A JSON document held in a JavaScript engine as the value of one global script
// variable. Every operation builds a short script text from fixed pieces, the
// variable's name and the caller's arguments, and has the engine run it; nothing
// of the document is kept on this side, so every read asks the engine again.
//
// Paths are script member paths relative to the document ("data.group[0].name")
// and are placed into the script unchanged: they are the program's own texts.
// A path of the plain form (json/member_path.h) is read without a script where
// the engine can walk it, with the result the script would give; a script that
// could make values a walk cannot read alike (a raw value, an expression, a path
// of another form) stops the walking for the engine's life.
// Values are texts; with raw false they are escaped and stored as strings, with
// raw true they are placed as script expressions.
//
// Failures are silent: a read that fails gives the empty text, 0 or false, a write
// that fails changes nothing, and an object without an engine gives these empty
// results for everything. An object and its engine belong to one thread.

#include <memory>
#include <optional>

#include "json/script_engine.h"
#include "platform/text/text.h"

namespace zl {

// What TypeOf gives, GetText tests and Reset takes. Codes 1 and 3 are never given.
enum class JsonType : int {
  kOther = -1,  // true or false, a function, or a path that cannot be evaluated
  kNull = 0,    // null, or absent
  kNumber = 2,
  kObject = 4,
  kArray = 5,
  kString = 6,
};

class JsonObject {
 public:
  // An empty object as document, in an engine of its own.
  JsonObject();
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;

  // Releases the engine; the object then has none. The destructor does the same.
  virtual void Destroy();
  // A new object sharing this one's engine: changes show through both until one
  // of them runs Parse or Destroy.
  virtual std::unique_ptr<JsonObject> Copy() const;
  // Creates and prepares a new engine: the embedded script loaded, the document
  // an empty object.
  virtual void InitEngine();
  // Replaces the document, in a fresh engine, with the value of the JSON text;
  // true when that value is neither null nor undefined. No engine: false.
  virtual bool Parse(const Text& json);
  // The same, taking the text over: a long catalogue is not held twice.
  bool Parse(Text&& json);
  // The whole document as compact JSON text.
  virtual Text ToText();

  virtual void SetMember(const Text& path, const Text& value, bool raw = false);
  virtual void SetMemberExpr(const Text& path, const Text& expression);
  virtual void SetNumber(const Text& path, double number);
  virtual double GetNumber(const Text& path);
  virtual Text MemberToText(const Text& path);
  // A string member's characters, a number member's "%.13g" text, the empty text
  // for a member that is absent or null; with json true, the member's JSON text.
  virtual Text GetText(const Text& path, bool json = false);
  // A separate copy of the member, made through its JSON text.
  virtual std::unique_ptr<JsonObject> GetObject(const Text& path);
  // Members of an object, elements of an array; -2 when the target is absent or
  // null, 0 when a member on the way to it is missing.
  virtual int Count(const Text& path = {});
  virtual void AddArrayItem(const Text& value, const Text& path = {}, bool raw = false);
  virtual std::unique_ptr<JsonObject> GetArrayObject(int index, const Text& path = {});
  virtual Text GetArrayText(int index, const Text& path = {}, bool json = false);
  virtual void SetArrayItem(int index, const Text& value, bool raw = false);
  virtual void RemoveArrayItem(int index);
  virtual void DeleteMember(const Text& path);
  // Kinds 0 and 4 make the document an empty object, 5 an empty array; any other
  // kind changes nothing.
  virtual void Reset(JsonType type);
  virtual void SetValue(const Text& value, bool raw = false);
  virtual bool HasMember(const Text& path);
  // Replaces `names` with the member names (array indexes for an array) and
  // gives their number.
  virtual int MemberNames(TextList& names, const Text& path = {});
  virtual JsonType TypeOf(const Text& path = {});
  virtual void Clear();

  virtual ~JsonObject();

  const Text& VariableName() const { return variable_name_; }

 private:
  JsonObject(Text variable_name, std::shared_ptr<ScriptEngine> engine);

  // Target expressions of a path, forms 1 to 4.
  Text MemberTarget(const Text& path) const;
  Text ElementOrMemberTarget(const Text& path) const;
  Text DocumentOrMemberTarget(const Text& path) const;
  Text CountTarget(const Text& path) const;

  // The walk of a target expression (the variable's name and a chain after it),
  // when the engine can walk it and the chain has the plain form; else nothing.
  std::optional<WalkedMember> Walk(const Text& target, WalkReads reads);
  // Before a script that holds the target expression: one whose chain is not of
  // the plain form may make any value, so it stops the walking.
  void Vouch(const Text& target);
  // Before a script that holds a raw value or an expression.
  void StopWalking();

  // Calls into the engine; without one they give the empty value of their kind.
  bool AddCode(const ScriptText& script);
  void Eval(const ScriptText& script);
  double EvalNumber(const ScriptText& script);
  Text EvalText(const ScriptText& script);
  bool EvalBool(const ScriptText& script);
  ScriptValue EvalGeneric(const ScriptText& script);

  Text variable_name_;
  std::shared_ptr<ScriptEngine> engine_;
};

}  // namespace zl
