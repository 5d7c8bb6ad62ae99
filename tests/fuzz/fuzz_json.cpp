// A catalogue document as the network could deliver it, read the way the program
// reads one: Parse, then the counts, the entries' texts and the member names.
// First the same reads are compared with an engine that runs every read as its
// script: a document kept as text and read through its index must read alike.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "json/json_object.h"
#include "tests/json/engine_seam.h"

namespace {

using zl::JsonObject;
using zl::Text;

void Check(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

// The paths the catalogue loader asks about, for the first few entries.
void ReadLikeTheCatalogue(JsonObject& document) {
  const int count = document.Count("data.group");
  Check(count >= -2, "Count gives -2 or more");
  for (int i = 0; i < count && i < 8; ++i) {
    const Text entry = "data.group[" + std::to_string(i) + "]";
    for (const char* member : {".name", ".url", ".img", ".desc"}) {
      const Text path = entry + member;
      const Text text = document.GetText(path);
      document.GetText(path, true);
      if (document.TypeOf(path) == zl::JsonType::kNull) {
        Check(text.empty(), "an absent or null member reads empty");
      }
    }
  }
}

// The reads the catalogue loader makes, each as text, none that decodes.
std::string KeptReads(JsonObject& document) {
  std::string reads = std::to_string(document.Count()) + "|" + std::to_string(static_cast<int>(document.TypeOf()));
  const int count = document.Count("data.group");
  reads += "|" + std::to_string(count);
  for (int i = 0; i < count && i < 8; ++i) {
    for (const char* member : {".name", ".url", ".img", ".desc"}) {
      const Text path = "data.group[" + std::to_string(i) + "]" + member;
      reads += "|" + document.GetText(path) + "|" + std::to_string(static_cast<int>(document.TypeOf(path)));
    }
  }
  return reads;
}

void CompareWithScripts(const Text& json) {
  JsonObject kept;
  const bool parsed = kept.Parse(json);
  std::unique_ptr<JsonObject> scripted;
  {
    zl::ScriptOnlyEngines script_only;
    scripted = std::make_unique<JsonObject>();
    Check(scripted->Parse(json) == parsed, "Parse gives the same as the script's");
  }
  Check(KeptReads(kept) == KeptReads(*scripted), "the loader's reads give the same as their scripts");
  Check(kept.ToText() == scripted->ToText(), "the document's text is the same as the script's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text json(data, data + size);
  CompareWithScripts(json);
  JsonObject document;
  const bool parsed = document.Parse(json);
  const int count = document.Count();
  zl::TextList names;
  const int named = document.MemberNames(names);
  Check(named == names.Size(), "MemberNames gives the number of names it lists");

  if (!parsed) {
    // Unreadable text, null and undefined all leave a null document.
    Check(count == -2, "a document that did not parse counts -2");
    Check(document.TypeOf() == zl::JsonType::kNull, "a document that did not parse is null");
    Check(named == 0, "a document that did not parse has no member names");
    return 0;
  }
  Check(count >= 0, "a parsed document counts 0 or more");
  ReadLikeTheCatalogue(document);

  // The document's own JSON text reads back as the same document.
  const Text text = document.ToText();
  JsonObject again;
  again.Parse(text);
  Check(again.ToText() == text, "ToText parses back to the same document");
  Check(again.Count() == count, "the document parsed from ToText counts the same");
  return 0;
}
