// Interface graphics as recorded state: colour, raycast target, material slot and the mesh the
// graphic would draw, built through a vertex helper (subclasses and mesh modifiers shape it).
// Nothing is drawn; tests and the rest of the program read the state.
#pragma once
#include <any>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

#include "engine/CameraProjection.h"
#include "engine/Component.h"
#include "engine/RectTransform.h"
#include "engine/Sprite.h"
#include "engine/ui/Layout.h"

namespace engine::ui {

class Canvas;

struct UIVertex {
  Vector3 position;
  Color color = Color::white();
  Vector2 uv0;
};

// Builds a mesh: vertices and triangles (indices into the vertex list).
class VertexHelper {
 public:
  void Clear() { verts_.clear(); indices_.clear(); }
  int currentVertCount() const { return static_cast<int>(verts_.size()); }
  int currentIndexCount() const { return static_cast<int>(indices_.size()); }
  void AddVert(const Vector3& position, const Color& color, const Vector2& uv0) { verts_.push_back({position, color, uv0}); }
  void AddVert(const UIVertex& v) { verts_.push_back(v); }
  // Indices outside the vertex list are refused (logged), so a mesh never points past its end.
  void AddTriangle(int a, int b, int c);
  // Four vertices (bottom-left, top-left, top-right, bottom-right) and two triangles.
  void AddUIVertexQuad(const UIVertex (&quad)[4]);
  void AddQuad(const Rect& r, const Color& color, const Rect& uv = Rect(0, 0, 1, 1));
  // Out-of-range indices give a default vertex / are ignored.
  UIVertex GetVertex(int i) const;
  void SetVertex(int i, const UIVertex& v);
  const std::vector<UIVertex>& vertices() const { return verts_; }
  const std::vector<int>& indices() const { return indices_; }

 private:
  std::vector<UIVertex> verts_;
  std::vector<int> indices_;
};

// Components that change a graphic's mesh after it is built.
class IMeshModifier {
 public:
  virtual ~IMeshModifier() = default;
  virtual void ModifyMesh(VertexHelper& vh) = 0;
};

// Decides whether a raycast hit at a screen point counts (custom touch areas).
class ICanvasRaycastFilter {
 public:
  virtual ~ICanvasRaycastFilter() = default;
  virtual bool IsRaycastLocationValid(const Vector2& screen, const ICameraProjection* cam) const = 0;
};

using engine::Sprite;
using engine::Texture;

class Graphic : public Component {
 public:
  Color color = Color::white();
  bool raycastTarget = true;
  // The material: a name for lookups and an opaque slot for the render layer's handle.
  std::string materialName;
  std::any material;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  void SetColor(const Color& c) { color = c; SetVerticesDirty(); }
  RectTransform* rectTransform() const;
  // The nearest canvas at or above this object.
  Canvas* canvas() const;
  // Whether the point hits this graphic: inside the rectangle, the filters on this object and
  // its parents agree, and no canvas group above blocks raycasts.
  virtual bool Raycast(const Vector2& screen, const ICameraProjection* cam) const;

  void SetVerticesDirty() { ++verticesDirtyCount_; meshDirty_ = true; }
  void SetMaterialDirty() { ++materialDirtyCount_; }
  void SetLayoutDirty();
  void SetAllDirty() { SetVerticesDirty(); SetMaterialDirty(); SetLayoutDirty(); }
  int verticesDirtyCount() const { return verticesDirtyCount_; }
  int materialDirtyCount() const { return materialDirtyCount_; }

  // Builds the mesh now: OnPopulateMesh, then every mesh modifier on the object.
  void Rebuild();
  // The last built mesh (built on demand when dirty).
  const VertexHelper& mesh();
  // The colour after canvas-group alpha.
  Color EffectiveColor() const;

  // Enabled graphics, in enable order.
  static const std::vector<Graphic*>& allGraphics();
  // The enabled graphics on one object (for raycasts; avoids run-time type checks per object).
  static const std::vector<Graphic*>* GraphicsOn(const SceneObject* obj);

 protected:
  // The mesh of the graphic; the default is its rectangle as one quad in its colour.
  virtual void OnPopulateMesh(VertexHelper& vh);

 private:
  void Unregister();
  VertexHelper mesh_;
  mutable Ref<RectTransform> rect_;
  bool meshDirty_ = true;
  int verticesDirtyCount_ = 0;
  int materialDirtyCount_ = 0;
};

// Hit area that draws nothing.
class EmptyGraphic : public Graphic {
 protected:
  void OnPopulateMesh(VertexHelper& vh) override { vh.Clear(); }
};

class Image : public Graphic, public ILayoutElement {
 public:
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

  std::shared_ptr<Sprite> sprite;
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Radial360;
  int fillOrigin = 0;
  bool fillClockwise = true;
  bool preserveAspect = false;
  bool fillCenter = true;

  void SetSprite(std::shared_ptr<Sprite> s);
  float fillAmount() const { return fillAmount_; }
  void SetFillAmount(float v);  // clamped to [0, 1]
  // Sizes the rectangle to the sprite's pixel size.
  void SetNativeSize();
  float preferredWidth() const override { return sprite ? sprite->rect.width : 0.0f; }
  float preferredHeight() const override { return sprite ? sprite->rect.height : 0.0f; }

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  float fillAmount_ = 1.0f;
};

class RawImage : public Graphic {
 public:
  std::shared_ptr<Texture> texture;
  Rect uvRect{0, 0, 1, 1};
  void SetTexture(std::shared_ptr<Texture> t) { texture = std::move(t); SetMaterialDirty(); }
  void SetUVRect(const Rect& r) { uvRect = r; SetVerticesDirty(); }
  void SetNativeSize();

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;
};

}  // namespace engine::ui
