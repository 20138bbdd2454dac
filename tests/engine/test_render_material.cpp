// Shaders, materials with their property logs, renderer material copies, textures and sprites.
#include <gtest/gtest.h>

#include "engine/Asset.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/ui/GraphicMaterial.h"
#include "support/EngineFixture.h"

using namespace engine;
using namespace engine::render;

namespace {

// Shaders are looked up by path in a static registry, materials hold values on top of a shader,
// and renderers, graphics and sprites use materials or textures made from them. Many tests check
// identity as well as values, because who shares an object decides who sees a change to it. Others
// feed in damaged files, wrong JSON or sizes out of range and check that the object stays usable.
class MaterialTest : public test_support::EngineTest {};

TEST_F(MaterialTest, ShaderLookupByPath) {
  // Relies on the path not being registered yet when the test starts.
  EXPECT_EQ(Shader::Find("Lumer/UI/AreaMask"), nullptr);
  auto s = Shader::Register("Lumer/UI/AreaMask", 3000);
  EXPECT_EQ(Shader::Find("Lumer/UI/AreaMask"), s);
  EXPECT_EQ(Shader::Register("Lumer/UI/AreaMask"), s);  // registering again keeps the first
  EXPECT_EQ(Shader::Find("lumer/ui/areamask"), nullptr);  // paths are exact
  Material m(s, "mask");
  // A material takes the queue of its shader until it gets its own. That it reads 3000 also shows
  // that the second Register, made without a queue, did not replace the first.
  EXPECT_EQ(m.renderQueue(), 3000);
  m.SetRenderQueue(3100);
  EXPECT_EQ(m.renderQueue(), 3100);
}

TEST_F(MaterialTest, PropertiesAndTheirLog) {
  Material m(Shader::Register("Test/Std"), "stone");
  auto tex = std::make_shared<Texture2D>(4, 4);
  // A diagonal of 2 differs from the identity that an unset matrix reads as.
  Matrix4x4 mat(2.0f);
  m.SetFloat("_Hurt", 1);
  m.SetColor("_RimColor", Color(1, 0, 0, 1));
  m.SetVector("_Center", Vector4(1, 2, 3, 4));
  m.SetMatrix("_Area", mat);
  m.SetTexture("_LiuGuang", tex);
  m.SetTextureScale("_LiuGuang", {2, 3});
  m.SetMainTextureOffset({0, 0.75f});
  // The second value replaces the first for GetFloat, while the log keeps both as entries 0 and 7.
  m.SetFloat("_Hurt", 0);

  EXPECT_FLOAT_EQ(m.GetFloat("_Hurt"), 0);
  EXPECT_EQ(m.GetColor("_RimColor"), Color(1, 0, 0, 1));
  EXPECT_EQ(m.GetVector("_Center"), Vector4(1, 2, 3, 4));
  EXPECT_EQ(m.GetMatrix("_Area"), mat);
  EXPECT_EQ(m.GetTexture("_LiuGuang"), tex);
  EXPECT_EQ(m.GetTextureScale("_LiuGuang"), Vector2(2, 3));
  EXPECT_EQ(m.mainTextureOffset(), Vector2(0, 0.75f));
  // Unset values read as defaults.
  EXPECT_FLOAT_EQ(m.GetFloat("_None"), 0);
  EXPECT_EQ(m.GetTexture("_None"), nullptr);
  EXPECT_EQ(m.GetTextureScale("_None"), Vector2(1, 1));
  EXPECT_EQ(m.GetMatrix("_None"), Matrix4x4(1.0f));
  // Reading with a default does not create the property, even after the reads above.
  EXPECT_FALSE(m.HasProperty("_None"));

  const auto& log = m.log();
  // Eight sets make eight entries in call order, and the reads in between add none. The size is
  // asserted because the checks below index up to 7.
  ASSERT_EQ(log.size(), 8u);
  const PropertyKind kinds[] = {PropertyKind::Float,   PropertyKind::Color,        PropertyKind::Vector,
                                PropertyKind::Matrix,  PropertyKind::Texture,      PropertyKind::TextureScale,
                                PropertyKind::TextureOffset, PropertyKind::Float};
  for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].kind, kinds[i]) << i;
  EXPECT_EQ(log[0].name, "_Hurt");
  EXPECT_FLOAT_EQ(std::get<float>(log[0].value), 1.0f);
  EXPECT_FLOAT_EQ(std::get<float>(log[7].value), 0.0f);
  EXPECT_EQ(log[6].name, "_MainTex");
  EXPECT_EQ(m.SetCount("_Hurt"), 2);
}

TEST_F(MaterialTest, Keywords) {
  Material m(nullptr, "k");
  m.EnableKeyword("RIM_ON");
  m.EnableKeyword("RIM_ON");
  m.EnableKeyword("FLOW");
  EXPECT_TRUE(m.IsKeywordEnabled("RIM_ON"));
  m.DisableKeyword("RIM_ON");
  m.DisableKeyword("NEVER");
  // Keywords are a set, not a count: one disable undoes both enables. Disabling one that was not
  // enabled does nothing, and a material without a shader can carry keywords.
  EXPECT_FALSE(m.IsKeywordEnabled("RIM_ON"));
  EXPECT_EQ(m.shaderKeywords(), std::vector<std::string>{"FLOW"});
}

TEST_F(MaterialTest, CopiesTakeEverythingButTheLog) {
  Material a(Shader::Register("Test/Std"), "stone");
  a.SetFloat("_A", 3);
  a.EnableKeyword("K");
  a.SetRenderQueue(2500);
  Material b(a);
  EXPECT_FLOAT_EQ(b.GetFloat("_A"), 3);
  EXPECT_TRUE(b.IsKeywordEnabled("K"));
  EXPECT_EQ(b.renderQueue(), 2500);
  EXPECT_EQ(b.shader(), a.shader());
  // The copy starts its own record, so its log holds what is set on it from here on and not what
  // its source went through.
  EXPECT_TRUE(b.log().empty());
  b.SetFloat("_A", 4);
  EXPECT_FLOAT_EQ(a.GetFloat("_A"), 3);
}

TEST_F(MaterialTest, RendererMakesOneOwnCopyOnFirstUse) {
  auto shared = std::make_shared<Material>(Shader::Register("Test/Std"), "stone");
  shared->SetFloat("_Hurt", 0);
  auto o1 = SceneObject::Create("a");
  auto o2 = SceneObject::Create("b");
  auto* r1 = o1->AddComponent<MeshRenderer>();
  auto* r2 = o2->AddComponent<SkinnedMeshRenderer>();
  r1->SetSharedMaterial(shared);
  r2->SetSharedMaterial(shared);
  EXPECT_EQ(r1->instancesMade(), 0);
  // The first call copies the shared material and puts the copy in the renderer's slot. That is
  // why sharedMaterial returns the copy afterwards, while r2 and the original are untouched.
  auto own = r1->material();
  EXPECT_NE(own, shared);
  EXPECT_EQ(own->name, "stone (Instance)");
  EXPECT_EQ(r1->material(), own);  // made once
  EXPECT_EQ(r1->instancesMade(), 1);
  EXPECT_EQ(r1->sharedMaterial(), own);
  own->SetFloat("_Hurt", 1);
  EXPECT_FLOAT_EQ(shared->GetFloat("_Hurt"), 0);
  EXPECT_EQ(r2->sharedMaterial(), shared);
  // A material given as the renderer's own is not copied again.
  auto given = std::make_shared<Material>(*shared);
  given->name = "@stone";
  // SetMaterial marks the material as the renderer's own, so the later read hands back the same
  // object and the copy counter stays at 0. SetSharedMaterial would have led to a copy here.
  r2->SetMaterial(given);
  EXPECT_EQ(r2->material(), given);
  EXPECT_EQ(r2->instancesMade(), 0);
  // No material: no copy.
  auto* r3 = SceneObject::Create("c")->AddComponent<MeshRenderer>();
  EXPECT_EQ(r3->material(), nullptr);
}

TEST_F(MaterialTest, RendererMaterialListsAndSorting) {
  auto s = Shader::Register("Test/Std");
  auto m1 = std::make_shared<Material>(s, "a");
  auto m2 = std::make_shared<Material>(s, "b");
  auto* r = SceneObject::Create("r")->AddComponent<SkinnedMeshRenderer>();
  r->SetSharedMaterials({m1, m2});
  r->sortingOrder = 12;
  auto own = r->materials();
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0]->name, "a (Instance)");
  EXPECT_EQ(own[1]->name, "b (Instance)");
  // Indices start at 0, so this asks about the second slot. One call to materials copies both
  // slots, and the next call returns the same copies.
  EXPECT_TRUE(r->IsInstance(1));
  EXPECT_EQ(r->materials()[1], own[1]);
  EXPECT_EQ(r->sortingOrder, 12);
  EXPECT_TRUE(r->isVisible());
  r->gameObject()->SetActive(false);
  EXPECT_FALSE(r->isVisible());
}

TEST_F(MaterialTest, LineRendererPoints) {
  auto* lr = SceneObject::Create("laser")->AddComponent<LineRenderer>();
  lr->SetPositionCount(3);
  lr->SetPosition(2, {1, 2, 3});
  lr->SetPosition(3, {9, 9, 9});  // out of range: ignored
  lr->SetPosition(-1, {9, 9, 9});
  EXPECT_EQ(lr->positionCount(), 3);
  EXPECT_EQ(lr->GetPosition(2), Vector3(1, 2, 3));
  // Reading out of range gives the zero vector, not the last point.
  EXPECT_EQ(lr->GetPosition(7), Vector3());
  lr->SetPositionCount(-4);
  EXPECT_EQ(lr->positionCount(), 0);
  lr->SetPositionCount(1 << 30);
  // The count is limited to 0 to 65536. Without the upper limit this request would need about 12
  // GiB at three floats a point.
  EXPECT_EQ(lr->positionCount(), 65536);
}

TEST_F(MaterialTest, TexturePixelsSurviveAPngAndJpegRoundTrip) {
  // The third argument gives the texture pixels to write to; a texture made from width and height
  // alone has none.
  Texture2D t(3, 2, true);
  t.SetPixel(0, 0, Color(1, 0, 0, 1));
  t.SetPixel(2, 1, Color(0, 0, 1, 0.5f));
  auto png = t.EncodeToPNG();
  ASSERT_FALSE(png.empty());
  Texture2D back;
  ASSERT_TRUE(back.LoadImage(png));
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  // PNG keeps the stored bytes as they are, so the half alpha that was rounded on setting compares
  // equal after the trip.
  EXPECT_EQ(back.pixels(), t.pixels());
  EXPECT_EQ(back.GetPixel(0, 0), Color(1, 0, 0, 1));

  Texture2D solid(8, 8, true);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) solid.SetPixel(x, y, Color(0, 1, 0, 1));
  auto jpg = solid.EncodeToJPG(90);
  Texture2D j;
  ASSERT_TRUE(j.LoadImage(jpg));
  EXPECT_EQ(j.width, 8);
  // JPEG has no alpha, so the image comes back as RGB24. It also loses detail, hence the tolerance
  // of 0.05 on one flat colour.
  EXPECT_EQ(j.format, TextureFormat::RGB24);
  EXPECT_NEAR(j.GetPixel(4, 4).g, 1.0f, 0.05f);
  EXPECT_NEAR(j.GetPixel(4, 4).r, 0.0f, 0.05f);
}

TEST_F(MaterialTest, APngChunkLongerThanTheFileIsRefusedBeforeDecoding) {
  auto png = Texture2D(2, 2, true).EncodeToPNG();
  // The signature takes 8 bytes and the header chunk 25, so the next chunk starts at byte 33 with
  // its length, highest byte first. The size check keeps the writes inside the buffer.
  ASSERT_GT(png.size(), 45u);
  // The chunk after the header (from byte 33) claims 2 GiB; the decoder would allocate that much.
  png[33] = 0x80, png[34] = 0, png[35] = 0, png[36] = 0;
  engine::LogCapture log;
  Texture2D t(5, 5);
  EXPECT_FALSE(t.LoadImage(png));
  // The old size shows that the refusal came before the texture was changed.
  EXPECT_EQ(t.width, 5);
  EXPECT_TRUE(log.Contains("a PNG chunk runs past the end of the file", engine::LogLevel::Error));
  // Creating the asset from the same bytes still gives a texture asset, but one with no pixels, so
  // code that uses assets has to expect an empty one. The error goes to the log, as no error
  // string is passed.
  auto asset = engine::Asset::Create("bad.png", engine::AssetKind::Texture, png, nullptr);
  auto tex = std::dynamic_pointer_cast<engine::TextureAsset>(asset);
  ASSERT_TRUE(tex);
  EXPECT_TRUE(tex->pixels().empty());
  EXPECT_TRUE(log.Contains("a chunk runs past the end of the file", engine::LogLevel::Error));
  // Without its closing checksum the file still decodes, as before.
  auto cut = Texture2D(2, 2, true).EncodeToPNG();
  // The last four bytes are the checksum of the closing chunk. The length check must not insist on
  // them, though it does insist on the data before them.
  cut.resize(cut.size() - 4);
  EXPECT_TRUE(engine::PngChunksFit(cut.data(), cut.size()));
}

TEST_F(MaterialTest, AnImageAnnouncingMoreThanSixteenMegapixelsIsRefusedBeforeDecoding) {
  engine::LogCapture log;
  // A small PNG whose header says 5000 x 5000 (its data could never fill it).
  auto png = Texture2D(2, 2, true).EncodeToPNG();
  ASSERT_GT(png.size(), 24u);
  // Width is at bytes 16 to 19 and height at 20 to 23, highest byte first. 0x1388 is 5000, and
  // 5000 * 5000 = 25,000,000 is above the limit of 4096 * 4096 = 16,777,216.
  for (int at : {16, 20}) {
    png[at] = 0; png[at + 1] = 0; png[at + 2] = 0x13; png[at + 3] = 0x88;
  }
  Texture2D t(5, 5);
  EXPECT_FALSE(t.LoadImage(png));
  EXPECT_EQ(t.width, 5);
  EXPECT_TRUE(log.Contains("image too large to decode: 5000x5000", engine::LogLevel::Error));
  // 4096 x 4096 is the most there may be.
  for (int at : {16, 20}) {
    // The upper two bytes are still 0 from the loop above, so 0x1000 gives 4096, which is exactly
    // the limit and must pass the size check.
    png[at + 2] = 0x10; png[at + 3] = 0x00;
  }
  EXPECT_FALSE(t.LoadImage(png));  // refused by the decoder itself (no data), not by the size
  // The capture still holds the message for 5000x5000, so the size is part of the text looked for.
  EXPECT_FALSE(log.Contains("image too large to decode: 4096x4096", engine::LogLevel::Error));
}

TEST_F(MaterialTest, BadImageBytesLeaveTheTextureAlone) {
  Texture2D t(5, 5);
  // No bytes, too few for a signature, and a correct signature that breaks off inside the first
  // chunk.
  const std::vector<std::vector<uint8_t>> bad = {{}, {1, 2, 3}, {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}};
  for (auto& b : bad) {
    EXPECT_FALSE(t.LoadImage(b));
    EXPECT_EQ(t.width, 5);
    EXPECT_FALSE(t.hasPixels());
  }
  // A texture without pixels encodes to nothing, and reading a pixel from one gives the clear
  // colour.
  EXPECT_TRUE(Texture2D().EncodeToPNG().empty());
  EXPECT_EQ(t.GetPixel(0, 0), Color::clear());
}

TEST_F(MaterialTest, TemporaryRenderTexturesAreReused) {
  auto a = RenderTexture::GetTemporary(512, 512, 24);
  EXPECT_TRUE(a->isTemporary());
  EXPECT_EQ(RenderTexture::temporariesInUse(), 1);
  auto b = RenderTexture::GetTemporary(512, 512, 24);
  // The first texture is still in use, so an equal request has to get another one.
  EXPECT_NE(a, b);
  RenderTexture::ReleaseTemporary(a);
  // Putting it in the pool twice would hand the same texture to two later callers. The counts stay
  // at one in use, b, and one pooled, a.
  RenderTexture::ReleaseTemporary(a);  // twice: no effect
  EXPECT_EQ(RenderTexture::temporariesInUse(), 1);
  EXPECT_EQ(RenderTexture::temporariesPooled(), 1);
  // Size and depth match the pooled texture, so it is taken out again and the pool is empty. The
  // next request differs in width and gets a new one.
  EXPECT_EQ(RenderTexture::GetTemporary(512, 512, 24), a);
  auto other = RenderTexture::GetTemporary(256, 512, 24);
  EXPECT_NE(other, a);
  auto tiny = RenderTexture::GetTemporary(0, -3);
  // Sizes below 1 are raised to 1 on both sides.
  EXPECT_EQ(tiny->width, 1);
  EXPECT_EQ(tiny->height, 1);
  RenderTexture::ReleaseTemporary(nullptr);
  auto plain = std::make_shared<RenderTexture>(64, 64);
  RenderTexture::ReleaseTemporary(plain);  // not a temporary
  // Neither null nor a texture made directly enters the pool; otherwise GetTemporary could give
  // away something its maker still holds.
  EXPECT_EQ(RenderTexture::temporariesPooled(), 0);
}

TEST_F(MaterialTest, GraphicsCarryMaterialsInTheirSlot) {
  auto o = SceneObject::Create("img");
  auto* image = o->AddComponent<ui::Image>();
  EXPECT_EQ(GraphicMaterial(*image), nullptr);
  // The slot accepts values of other types, so GraphicMaterial has to check what it finds before
  // using it as a material.
  image->material = 42;  // something else in the slot reads as none
  EXPECT_EQ(GraphicMaterial(*image), nullptr);
  auto m = std::make_shared<Material>(Shader::Register("Lumer/UI/AreaMask"), "mask");
  int dirty = image->materialDirtyCount();
  SetGraphicMaterial(*image, m);
  EXPECT_EQ(GraphicMaterial(*image), m);
  EXPECT_EQ(image->materialName, "mask");
  // A higher count tells that the graphic was marked as changed. It is compared with the value
  // from just before, not with a fixed number.
  EXPECT_GT(image->materialDirtyCount(), dirty);
  SetGraphicMaterial(*image, nullptr);
  EXPECT_EQ(GraphicMaterial(*image), nullptr);
}

TEST_F(MaterialTest, MaterialFromAssetJson) {
  auto shader = Shader::Register("Test/Equip", 2450);
  auto tex = std::make_shared<Texture2D>(2, 2);
  auto doc = nlohmann::ordered_json::parse(R"({
    "shader": "Test/Equip", "renderQueue": 3000,
    "properties": {"_RimPower": 2.5, "_RimColor": [1, 0.5, 0], "_Bad": "x", "_Short": [1, 2]},
    "textures": {"_MainTex": "body", "_Other": "missing", "_Wrong": 5},
    "keywords": ["RIM", 7]
  })");
  LogCapture logs;
  // The lookup knows one texture name. "missing" therefore leaves its property null, and the
  // number given for "_Wrong" is not a name to look up.
  auto m = Material::FromJson("body_mat", doc, [&](const std::string& n) { return n == "body" ? tex : nullptr; });
  EXPECT_EQ(m->name, "body_mat");
  EXPECT_EQ(m->shader(), shader);
  // The document's own queue goes before the 2450 of the shader.
  EXPECT_EQ(m->renderQueue(), 3000);
  EXPECT_FLOAT_EQ(m->GetFloat("_RimPower"), 2.5f);
  // Three numbers make a colour with alpha 1. Two are too few, so "_Short" is left out like the
  // text in "_Bad", and loading goes on with the rest.
  EXPECT_EQ(m->GetColor("_RimColor"), Color(1, 0.5f, 0, 1));
  EXPECT_FALSE(m->HasProperty("_Bad"));
  EXPECT_FALSE(m->HasProperty("_Short"));
  EXPECT_EQ(m->mainTexture(), tex);
  EXPECT_EQ(m->GetTexture("_Other"), nullptr);
  EXPECT_TRUE(m->IsKeywordEnabled("RIM"));
  // Values from the document are the starting state and do not count as sets.
  EXPECT_TRUE(m->log().empty());
  EXPECT_TRUE(logs.Contains("_Bad", LogLevel::Warning));
  // Unknown shader and a document that is not an object.
  auto lost = Material::FromJson("lost", nlohmann::ordered_json::parse(R"({"shader": "None/Such"})"));
  // An unknown shader still gives a material, with a null shader and a warning, so callers get an
  // object to work with. An array in place of an object also gives one.
  EXPECT_EQ(lost->shader(), nullptr);
  EXPECT_TRUE(logs.Contains("shader not found: None/Such", LogLevel::Warning));
  EXPECT_NE(Material::FromJson("arr", nlohmann::ordered_json::array()), nullptr);
}

TEST_F(MaterialTest, TextureFromAsset) {
  Texture2D src(4, 2, true);
  // One marked pixel in a corner shows the orientation: with the rows turned over on the way
  // through PNG it would come back at (3, 0).
  src.SetPixel(3, 1, Color(0, 1, 0, 1));
  std::string error;
  auto asset = Asset::Create("icon", AssetKind::Texture, src.EncodeToPNG(), &error);
  ASSERT_TRUE(asset) << error;
  // The cast goes unchecked and is right because the asset was created with the Texture kind.
  auto t = Texture2D::FromAsset(static_cast<TextureAsset&>(*asset));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "icon");
  EXPECT_EQ(t->width, 4);
  EXPECT_EQ(t->GetPixel(3, 1), Color(0, 1, 0, 1));
}

TEST_F(MaterialTest, SpriteOverATexture) {
  auto tex = std::make_shared<Texture2D>(256, 128);
  tex->name = "atlas";
  // The rectangle is in texture pixels: 32 to 96 across and 0 to 64 up, inside 256 x 128. The
  // pivot is kept as given and not turned into pixels.
  auto s = CreateSprite("icon", tex, Rect(32, 0, 64, 64), {0.5f, 0.0f});
  EXPECT_EQ(s->name, "icon");
  EXPECT_EQ(s->texture, tex);
  EXPECT_EQ(s->rect, Rect(32, 0, 64, 64));
  EXPECT_EQ(s->pivot, Vector2(0.5f, 0.0f));
}

}  // namespace
