/*
 * Keeps registrations in two maps: type name to entry, and C++ type to type name. Lookup by
 * component goes through both, so Register and Unregister must change them together.
 */
#include "engine/ComponentFactory.h"

namespace engine {

ComponentFactory& ComponentFactory::Instance() {
  static ComponentFactory factory;
  return factory;
}

void ComponentFactory::Register(std::string typeName, Creator create, FieldSetter setField, Copier copy,
                                std::optional<std::type_index> type) {
  auto& f = Instance();
  // Also drops the old entry's type link, which would otherwise lead to the replacement.
  Unregister(typeName);
  Entry e{typeName, std::move(create), std::move(setField), std::move(copy), type};
  if (type) f.byType_[*type] = typeName;
  f.byName_[typeName] = std::move(e);
}

void ComponentFactory::Unregister(std::string_view typeName) {
  auto& f = Instance();
  auto it = f.byName_.find(typeName);
  if (it == f.byName_.end()) return;
  if (it->second.type) {
    auto t = f.byType_.find(*it->second.type);
    // A type registered as "A" and then "B" links to "B"; removing "A" must leave that link.
    if (t != f.byType_.end() && t->second == typeName) f.byType_.erase(t);
  }
  f.byName_.erase(it);
}

const ComponentFactory::Entry* ComponentFactory::Find(std::string_view typeName) const {
  auto it = byName_.find(typeName);
  return it == byName_.end() ? nullptr : &it->second;
}

const ComponentFactory::Entry* ComponentFactory::FindFor(const Component& c) const {
  // Matches the exact run-time type; an unregistered subclass gives null.
  auto it = byType_.find(std::type_index(typeid(c)));
  return it == byType_.end() ? nullptr : Find(it->second);
}

}  // namespace engine
