// AtlasLoader: while enabled, answers the late-binding sprite-atlas requests (an interface
// element refers to an atlas by tag that is not loaded) by loading the atlas package of that tag
// and registering the atlas with the data manager.
//
// SpriteAtlasRequests is the request event itself: the interface layer raises it, at most one
// handler (the last subscribed) answers; without a handler the answer is null.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "content/DataSource.h"
#include "engine/Component.h"

namespace VelGame {

class SpriteAtlasRequests {
 public:
  using Answer = std::function<void(std::shared_ptr<SpriteAtlas>)>;
  using Handler = std::function<void(const std::string& tag, const Answer& answer)>;
  // Returns a subscription id (> 0).
  static int Subscribe(Handler handler);
  static void Unsubscribe(int id);
  static bool HasHandler();
  static void Request(const std::string& tag, const Answer& answer);
};

}  // namespace VelGame

namespace VelBase {

class AtlasLoader : public engine::Component {
 public:
  void OnEnable() override;
  void OnDisable() override;
  // Loads the atlas package of the tag (no dependency walk) and answers with its atlas of that
  // name, registered with the data manager; null when there is none.
  static void RequestAtlas(const std::string& tag, const VelGame::SpriteAtlasRequests::Answer& answer);

 private:
  int subscription_ = 0;
};

}  // namespace VelBase
