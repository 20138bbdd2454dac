// Registers the tween component with the component factory, so templates can carry it (fields
// by their member names) and object copies keep it. Call once at start-up.
#pragma once

namespace engine::tween {

void RegisterTweenComponents();

}  // namespace engine::tween
