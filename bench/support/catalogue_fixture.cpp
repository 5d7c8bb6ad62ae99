/*
 * Builds a made-up product catalogue as JSON text of any asked size, and the same text converted
 * to code page 936. Each size is made once and then kept in a map for the life of the process. The
 * maps have no lock around lookup and insertion, so calls must not overlap across threads. For
 * comparison it also reads such a text back through a fresh Duktape heap, where a protected call
 * decodes the text and walks the entries into a vector.
 */
#include "bench/support/catalogue_fixture.h"

#include <duktape.h>

#include <map>

#include "platform/text/code_page.h"

namespace zl::bench {
namespace {

// Expects the object on top of the stack and leaves it there, so calls can follow one another. A
// value that is missing or not a string gives an empty string. The bytes belong to the heap, so
// they are copied before the pop.
std::string StringProperty(duk_context* context, const char* key) {
  duk_get_prop_string(context, -1, key);
  duk_size_t length = 0;
  const char* bytes = duk_get_lstring(context, -1, &length);
  std::string value = bytes != nullptr ? std::string(bytes, length) : std::string();
  duk_pop(context);
  return value;
}

// Runs inside duk_safe_call with the text on top of the stack. Decoding replaces the text by its
// object, and a syntax error leaves here before an entry is added.
duk_ret_t ParseAndWalk(duk_context* context, void* user_data) {
  auto* entries = static_cast<std::vector<Entry>*>(user_data);
  duk_json_decode(context, -1);
  duk_get_prop_string(context, -1, "data");
  duk_get_prop_string(context, -1, "group");
  const auto count = static_cast<duk_uarridx_t>(duk_get_length(context, -1));
  for (duk_uarridx_t i = 0; i < count; ++i) {
    duk_get_prop_index(context, -1, i);
    entries->push_back({StringProperty(context, "name"), StringProperty(context, "url"), StringProperty(context, "img"),
                        StringProperty(context, "desc")});
    duk_pop(context);
  }
  return 0;
}

}  // namespace

// The reference stays good while other sizes are added, since std::map does not move its elements.
// The parts cycle by index: entry 7 gets name 2, edition 3, "V8.7", description 3 and id 10007.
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
  std::string text = "{\"code\":200,\"msg\":\"成功\",\"data\":{\"total\":" + std::to_string(entries) + ",\"group\":[";
  for (int i = 0; i < entries; ++i) {
    if (i > 0) text += ",";
    const std::string id = std::to_string(10000 + i);
    text += "{\"name\":\"" + std::string(kNames[i % 5]) + " " + kEditions[i % 4] + " V" + std::to_string(1 + i % 9) +
            "." + std::to_string(i % 10) + "\",";
    text += "\"url\":\"http://www.zhulan-soft.test/down/" + id + "/setup_" + id + ".zip\",";
    text += "\"img\":\"http://www.zhulan-soft.test/photo/" + id + ".gif\",";
    text += "\"desc\":\"" + std::string(kDescs[i % 4]) + "\"}";
  }
  text += "]}}";
  return made.emplace(entries, std::move(text)).first->second;
}

const Text& CatalogueCp936(int entries) {
  static std::map<int, Text> made;
  auto found = made.find(entries);
  if (found != made.end()) return found->second;
  return made.emplace(entries, Cp936FromUtf8(CatalogueUtf8(entries))).first->second;
}

std::vector<Entry> ReadCatalogueFloor(const std::string& utf8) {
  std::vector<Entry> entries;
  duk_context* context = duk_create_heap_default();
  duk_push_lstring(context, utf8.data(), utf8.size());
  duk_safe_call(context, ParseAndWalk, &entries, 1, 1);
  duk_destroy_heap(context);
  return entries;
}

}  // namespace zl::bench
