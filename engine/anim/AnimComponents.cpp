/*
 * Builds the field tables that let Animator and Animation be filled from template data and copied
 * between objects. Each chain describes how a field is read and how it is copied, and Register
 * then enters the type under its name.
 */
#include "engine/anim/AnimComponents.h"

#include "engine/FieldTable.h"
#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"

namespace engine::anim {

void RegisterAnimComponents() {
  Fields<Animator>()
      .Plain("speed", &Animator::speed)
      .Custom(
          "controller",
          [](Animator& a, const FieldInput& in) {
            if (in.json().is_null()) return a.SetController(nullptr);
            std::string path;
            if (!in.Read(path)) return;
            auto controller = AnimatorController::LoadBuiltIn(path);
            // A failed load refuses the field and leaves the animator's present controller in
            // place.
            if (!controller) return in.Refuse("names no built-in animator controller");
            a.SetController(std::move(controller));
          },
          [](const Animator& from, Animator& to) { to.SetController(from.controller()); })
      .Register("Animator");

  Fields<Animation>()
      .Enum("wrapMode", &Animation::wrapMode,
            std::vector<WrapMode>{WrapMode::Default, WrapMode::Once, WrapMode::Loop, WrapMode::PingPong,
                                  WrapMode::ClampForever})
      .Plain("playAutomatically", &Animation::playAutomatically)
      .Copy([](const Animation& from, Animation& to) {
        to.clip = from.clip;
        for (const AnimationState& s : from.states()) {
          to.AddClip(s.clip, s.name);
          // Null when AddClip took nothing, for a null clip or a full list. Play time and the
          // enabled flag are not copied.
          if (AnimationState* copy = to.GetState(s.name)) {
            copy->speed = s.speed;
            copy->wrapMode = s.wrapMode;
          }
        }
      })
      .Register("Animation");
}

}  // namespace engine::anim
