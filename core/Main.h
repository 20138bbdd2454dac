// Main: the entry component of the first scene. Its wake starts the application once per
// process; at quit it closes the connections and logs "ApplicationQuit".
#pragma once
#include "engine/Component.h"

class Main : public engine::Component {
 public:
  void Awake() override;
  void OnApplicationQuit() override;
};
