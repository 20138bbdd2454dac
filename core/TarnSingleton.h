// TarnSingleton<T>: a component singleton; when its object wakes it stores the T component of
// that object as Instance and runs its Initialize. T implements IManager.
#pragma once
#include <cxxabi.h>

#include <cstdlib>
#include <string>
#include <typeinfo>

#include "core/LOG.h"
#include "core/Manager.h"
#include "engine/Component.h"
#include "engine/Ref.h"

template <class T>
class TarnSingleton : public engine::Component {
 public:
  // The stored instance; null before its component woke (or once it was destroyed).
  static T* Instance() { return instance.Get(); }
  bool InitSucceed = false;

  void Awake() override {
    T* found = gameObject()->template GetComponent<T>();
    instance = found;
    if (found == nullptr) {
      if (VelHelper::LOG::UseError()) VelHelper::LOG::LogError("instance is null");
      InitSucceed = false;
      return;
    }
    static_cast<IManager*>(found)->Initialize();
    InitSucceed = true;
    if (VelHelper::LOG::UseLog()) VelHelper::LOG::Log(FullTypeName() + " Init Succeed.");
  }

  // The type's name with its namespace, parts joined by "." (e.g. "Hollin.UpdateManager").
  static std::string FullTypeName() {
    int status = 0;
    char* raw = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && raw) ? raw : typeid(T).name();
    std::free(raw);
    for (size_t p = name.find("::"); p != std::string::npos; p = name.find("::", p + 1)) name.replace(p, 2, ".");
    return name;
  }

 private:
  static inline engine::Ref<T> instance;
};
