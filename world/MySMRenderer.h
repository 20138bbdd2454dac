// MySMRenderer: drives the per-object material of one skinned renderer of a world object's
// model: the default values of the model shader, float lists from the scripts, shader keywords,
// the hurt flash and the dissolve on death. The first change gives the renderer its own copy of
// its material, named "@" + the shared material's name; later changes reuse that copy.
#pragma once
#include <string>

#include <lua.hpp>

#include "engine/Ref.h"
#include "engine/Transform.h"
#include "engine/render/Renderer.h"

namespace VelGame {

class MySMRenderer {
 public:
  static constexpr double kHurtSeconds = 0.15;

  engine::Ref<engine::render::SkinnedMeshRenderer> skr;
  bool isNew = false;
  std::string hurt = "_Hurt";
  std::string dissolve_speed = "_DissolveSpeed";
  std::string use_ambient = "_UseAmbient";

  // The skinned renderer of `tran`'s object (none when it has none), with the defaults.
  void InitRenderer(engine::Transform* tran);
  // "_DissolveSpeed" 0, "_Hurt" 0, "_UseAmbient" 1; a renderer without a material is logged.
  void SetDefault();
  void SetMaterialFloat(const std::string& name, float value);
  // "name,value,name,value..."; a trailing name is ignored. Every value is read first: one that
  // is not a finite number raises std::invalid_argument and nothing is set.
  void SetInfo(const std::string& str);
  // "_Hurt" 1 for 0.15 s, on a routine of the data manager; the renderer is held by handle.
  void TrySetHurt();
  void SetDeathEffect(float speed);
  void TryNew();
  void SetMaterialKey(const std::string& name, bool enable);
  void ClearSkinnedMeshRenderer(bool setNull);
};

// Script binding of MySMRenderer (called by the model binder).
void BindMySMRenderer(lua_State* L);

}  // namespace VelGame
