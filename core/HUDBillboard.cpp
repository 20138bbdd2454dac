#include "core/HUDBillboard.h"

#include "engine/SceneObject.h"

void HUDBillboard::OnEnable() { tran = engine::Ref<engine::Transform>(transform()); }

void HUDBillboard::Update() {
  if (!_camera) _camera = engine::Ref<engine::render::Camera>(engine::render::Camera::main());
  engine::render::Camera* cam = _camera.Get();
  engine::Transform* t = tran.Get();
  if (!cam || !t) return;
  engine::Transform* ct = cam->transform();
  // Look at a point on the camera's side, then turn half round about the own up axis: the
  // forward axis then points the way the camera looks.
  t->LookAt(t->position() - ct->forward(), ct->up());
  t->Rotate(engine::Vector3::up(), 180.0f, engine::Space::Self);
  if (engine::Transform* target = traget.Get()) {
    engine::Vector3 p = t->position();
    t->SetPosition(engine::Vector3(p.x, target->position().y, p.z));
  }
}
