/*
 * Searches the decoded configuration lists from the front, so the first of several equal keys wins
 * and no match gives an empty string.
 */
#include "content/ConfigRecords.h"

namespace VelBase {

std::string FindURLString(const std::vector<BaseURLInfo>& list, int id) {
  for (const BaseURLInfo& e : list)
    if (e.ID == id) return e.StrInfo;
  return {};
}

std::string XMLAppConfig::GetURLByType(int type) const {
  for (const MyURL& u : UrlList)
    if (u.Type == type) return u.URL;
  return {};
}

std::string XMLAppConfig::ToString() const {
  return "___Version:[" + Version.ShowVersion + "]-[" + Version.AppVesion + "]";
}

}  // namespace VelBase
