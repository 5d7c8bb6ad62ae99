// The catalogue read as the loader reads it: Parse, Count of "data.group" and
// GetText of name, url, img and desc for every entry, on 100, 1,000 and 10,000
// entries of Chinese text. The floor, in the same run, is the engine's own
// JSON.parse of the same (UTF-8) text and a walk of the same fields through its
// C API, with no script texts and no code page conversion.
#include <benchmark/benchmark.h>
#include <duktape.h>

#include <map>
#include <string>
#include <vector>

#include "json/json_object.h"
#include "platform/code_page.h"

namespace {

struct Entry {
  std::string name, url, img, desc;
};

// UTF-8, as the server sends it.
const std::string& CatalogueUtf8(int entries) {
  static std::map<int, std::string> made;
  auto found = made.find(entries);
  if (found != made.end()) return found->second;
  static const char* const kNames[] = {"竹岚图片批量处理工具", "竹岚屏幕录像专家", "竹岚文件夹加密大师",
                                       "竹岚网页自动填表助手", "竹岚中文输入法皮肤编辑器"};
  static const char* const kEditions[] = {"专业版", "绿色便携版", "免费版", "企业版"};
  static const char* const kDescs[] = {
      "支持批量压缩、裁剪、加水印与格式转换，单文件绿色版，无需安装，解压即可使用。",
      "一键录制全屏或选定区域，支持麦克风与系统声音同步录制，导出为常见视频格式。",
      "采用高强度加密算法保护个人隐私文件，支持隐藏、锁定与防删除，操作简单。",
      "自动识别网页表单并按预设资料填写，适用于各类注册、登录与问卷场景。",
  };
  std::string text = "{\"code\":200,\"msg\":\"成功\",\"data\":{\"total\":" + std::to_string(entries) +
                     ",\"group\":[";
  for (int i = 0; i < entries; ++i) {
    if (i > 0) text += ",";
    const std::string id = std::to_string(10000 + i);
    text += "{\"name\":\"" + std::string(kNames[i % 5]) + " " + kEditions[i % 4] + " V" +
            std::to_string(1 + i % 9) + "." + std::to_string(i % 10) + "\",";
    text += "\"url\":\"http://www.zhulan-soft.test/down/" + id + "/setup_" + id + ".zip\",";
    text += "\"img\":\"http://www.zhulan-soft.test/photo/" + id + ".gif\",";
    text += "\"desc\":\"" + std::string(kDescs[i % 4]) + "\"}";
  }
  text += "]}}";
  return made.emplace(entries, std::move(text)).first->second;
}

// Code page 936, as the loader hands it over after converting.
const zl::Text& CatalogueCp936(int entries) {
  static std::map<int, zl::Text> made;
  auto found = made.find(entries);
  if (found != made.end()) return found->second;
  return made.emplace(entries, zl::Cp936FromUtf8(CatalogueUtf8(entries))).first->second;
}

std::vector<Entry> ReadCatalogue(const zl::Text& text) {
  std::vector<Entry> entries;
  zl::JsonObject json;
  if (!json.Parse(text)) return entries;
  const int count = json.Count("data.group");
  for (int i = 1; i <= count; ++i) {
    const zl::Text at = "data.group[" + zl::TextFromNumber(i - 1) + "].";
    entries.push_back({json.GetText(at + "name"), json.GetText(at + "url"),
                       json.GetText(at + "img"), json.GetText(at + "desc")});
  }
  return entries;
}

std::string StringProperty(duk_context* context, const char* key) {
  duk_get_prop_string(context, -1, key);
  duk_size_t length = 0;
  const char* bytes = duk_get_lstring(context, -1, &length);
  std::string value = bytes != nullptr ? std::string(bytes, length) : std::string();
  duk_pop(context);
  return value;
}

duk_ret_t ParseAndWalk(duk_context* context, void* user_data) {
  auto* entries = static_cast<std::vector<Entry>*>(user_data);
  duk_json_decode(context, -1);
  duk_get_prop_string(context, -1, "data");
  duk_get_prop_string(context, -1, "group");
  const auto count = static_cast<duk_uarridx_t>(duk_get_length(context, -1));
  for (duk_uarridx_t i = 0; i < count; ++i) {
    duk_get_prop_index(context, -1, i);
    entries->push_back({StringProperty(context, "name"), StringProperty(context, "url"),
                        StringProperty(context, "img"), StringProperty(context, "desc")});
    duk_pop(context);
  }
  return 0;
}

std::vector<Entry> ReadCatalogueFloor(const std::string& utf8) {
  std::vector<Entry> entries;
  duk_context* context = duk_create_heap_default();
  duk_push_lstring(context, utf8.data(), utf8.size());
  duk_safe_call(context, ParseAndWalk, &entries, 1, 1);
  duk_destroy_heap(context);
  return entries;
}

void Catalogue(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const zl::Text& text = CatalogueCp936(count);
  for (auto _ : state) {
    std::vector<Entry> entries = ReadCatalogue(text);
    if (static_cast<int>(entries.size()) != count) state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void Catalogue_floor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& text = CatalogueUtf8(count);
  for (auto _ : state) {
    std::vector<Entry> entries = ReadCatalogueFloor(text);
    if (static_cast<int>(entries.size()) != count) state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Where the time of a read goes: the parse alone.
void CatalogueParse(benchmark::State& state) {
  const zl::Text& text = CatalogueCp936(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zl::JsonObject json;
    benchmark::DoNotOptimize(json.Parse(text));
  }
}

BENCHMARK(Catalogue)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Catalogue_floor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(CatalogueParse)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
