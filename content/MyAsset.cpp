#include "content/MyAsset.h"

namespace VelBase {
namespace {

template <class J>
void Write(J& j, const MyAsset& a) {
  j = J::object();
  j["Version"] = a.Version;
  j["Name"] = a.Name;
  j["MD5Code"] = a.MD5Code;
  j["FileBytes"] = a.FileBytes;
  j["mustDownMe"] = a.mustDownMe;
  j["PackageOrder"] = a.PackageOrder;
  j["Flag"] = a.Flag;
  j["call_first_time"] = a.call_first_time;
  j["call_total_count"] = a.call_total_count;
  j["call_level"] = a.call_level;
}

template <class J, class T>
void Take(const J& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) out = it->template get<T>();
}

template <class J>
void Read(const J& j, MyAsset& a) {
  if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a content file entry must be an object", &j);
  Take(j, "Version", a.Version);
  Take(j, "Name", a.Name);
  Take(j, "MD5Code", a.MD5Code);
  Take(j, "FileBytes", a.FileBytes);
  Take(j, "mustDownMe", a.mustDownMe);
  Take(j, "PackageOrder", a.PackageOrder);
  Take(j, "Flag", a.Flag);
  Take(j, "call_first_time", a.call_first_time);
  Take(j, "call_total_count", a.call_total_count);
  Take(j, "call_level", a.call_level);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const MyAsset& a) { Write(j, a); }
void from_json(const nlohmann::ordered_json& j, MyAsset& a) { Read(j, a); }
void to_json(nlohmann::json& j, const MyAsset& a) { Write(j, a); }
void from_json(const nlohmann::json& j, MyAsset& a) { Read(j, a); }

}  // namespace VelBase
