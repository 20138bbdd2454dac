// Registers the interface components with the component factory, so templates can carry them
// (fields by their member names) and object copies keep them. Call once at start-up; calling
// again replaces the entries.
#pragma once
#include <memory>
#include <string>

#include "engine/FieldTable.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

void RegisterUiComponents();

// The template rows of the graphic and image families, for components derived from them
// (registered under their own type names).
template <class T>
void GraphicRows(Fields<T>& t) {
  t.Plain("color", &Graphic::color).Plain("raycastTarget", &Graphic::raycastTarget).Plain("material", &Graphic::materialName);
}

// A sprite or texture named in a template (a name or null): a record with that name, for the
// content layer to resolve.
template <class Record, class Apply>
void ReadNamedRecord(const FieldInput& in, Apply apply) {
  std::string n;
  if (!in.json().is_null() && !in.Read(n)) return;
  std::shared_ptr<Record> r;
  if (!n.empty()) {
    r = std::make_shared<Record>();
    r->name = n;
  }
  apply(std::move(r));
}

// An image's sprite: its name (as above), or {"name": n, "atlas": tag} for a sprite packed in
// a late-binding atlas.
template <class Apply>
void ReadSpriteRecord(const FieldInput& in, Apply apply) {
  if (!in.json().is_object()) {
    ReadNamedRecord<Sprite>(in, std::move(apply));
    return;
  }
  const auto name = in.json().find("name");
  const auto atlas = in.json().find("atlas");
  auto sprite = std::make_shared<Sprite>();
  if (name == in.json().end()) {
    in.Refuse("has no sprite name");
    return;
  }
  if (!in.Member("name", *name).Read(sprite->name)) return;
  if (atlas != in.json().end() && !in.Member("atlas", *atlas).Read(sprite->atlas)) return;
  apply(std::move(sprite));
}

template <class T>
void ImageRows(Fields<T>& t) {
  GraphicRows(t);
  t.Custom(
       "sprite",
       [](T& i, const FieldInput& in) {
         ReadSpriteRecord(in, [&i](std::shared_ptr<Sprite> s) { i.SetSprite(std::move(s)); });
       },
       [](const T& f, T& t2) { t2.SetSprite(f.sprite); })
      .Enum("type", &Image::type, Image::Type::Simple, Image::Type::Filled)
      .Enum("fillMethod", &Image::fillMethod, Image::FillMethod::Horizontal, Image::FillMethod::Radial360)
      .Prop("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
      .Plain("fillOrigin", &Image::fillOrigin)
      .Plain("fillClockwise", &Image::fillClockwise)
      .Plain("fillCenter", &Image::fillCenter)
      .Plain("preserveAspect", &Image::preserveAspect);
}

}  // namespace engine::ui
