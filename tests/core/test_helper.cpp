/*
 * Runs the helper functions against small tables of inputs and expected results: package names and
 * the bytes derived from them, DES and MD5, bit and number conversions, text checks, regular
 * expressions, splitting and formatting. The fixture supplies the number suffixes through a text
 * source, so GetNumShowString works without the game's own tables. Much of the testing is about
 * input that fails: some functions give the input back, some return an empty or false result, and
 * others throw ArgError, and callers depend on which.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "client_config.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/Log.h"
#include "engine/lua/LuaError.h"
#include "support/EngineFixture.h"

using VelHelper::AssetType;
using VelHelper::Bytes;
using VelHelper::CipherStatus;
using VelHelper::Helper;

namespace {

class HelperTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    VelHelper::LOG::ApplyLogLevel(2);
    texts_ = {{545231, "{0}万"}, {545235, "{0}W"}, {545233, "{0}w"}, {545232, "{0}亿"}, {545236, "{0}Y"}, {545234, "{0}y"}};
    // The source answers from texts_ and gives an empty text for an unknown id. Number display
    // picks its suffix here by type and size, such as "{0}W" for ten thousands and "{0}Y" for
    // hundred millions.
    Helper::SetStringTextSource([this](int id) {
      auto it = texts_.find(id);
      return it == texts_.end() ? std::string() : it->second;
    });
  }
  std::map<int, std::string> texts_;
};

TEST_F(HelperTest, PackageNames) {
  // A package name is the type prefix, the lower-cased name and the extension; a language goes in
  // front as "_en.".
  EXPECT_EQ(Helper::GetAssetName(AssetType::UI, "MainPanel"), "ui.mainpanel.kpak");
  EXPECT_EQ(Helper::GetAssetName(AssetType::UI, "MainPanel", "en"), "_en.ui.mainpanel.kpak");
  EXPECT_EQ(Helper::GetAssetName(AssetType::UI, "MainPanel", ""), "ui.mainpanel.kpak");
  EXPECT_EQ(Helper::GetAssetNameLua(5, "Icon"), "te.icon.kpak");
  // Kinds outside the known range fall back to "nu.". 257 and -1 check that the kind is not cut to
  // a byte first, which would turn them into 1 and 255.
  for (int kind : {0, 15, 255, 257, -1}) EXPECT_EQ(Helper::GetAssetNameLua(kind, "X"), "nu.x.kpak") << kind;
  EXPECT_EQ(Helper::AssetPreName(0), "nu.");
  EXPECT_EQ(Helper::AssetPreName(15), "nu.");
  EXPECT_EQ(Helper::AssetPreName(AssetType::SpritePacker), "sp.");
  // The source is asked with the finished lower-case name, extension included, and answers with a
  // language. nullopt leaves the name as it is.
  Helper::SetLocalizationNameSource([](const std::string& n) -> std::optional<std::string> {
    if (n == "ui.mainpanel.kpak") return "tw";
    return std::nullopt;
  });
  EXPECT_EQ(Helper::GetAssetName(AssetType::UI, "MainPanel"), "_tw.ui.mainpanel.kpak");
  EXPECT_EQ(Helper::GetAssetName(AssetType::UI, "Other"), "ui.other.kpak");
}

TEST_F(HelperTest, NameDerivedBytes) {
  struct Row {
    std::string name;
    // For "Abc" this is 3 + 97 = 100, using the lower-case 'a'. "中文" counts as 2 units although it
    // takes 6 bytes in UTF-8. For 200 times 'z' the sum 322 no longer fits a byte, so that row
    // covers the wrap.
    long long sum;  // lower-cased length in UTF-16 units + first UTF-16 code, before the addend
  };
  const Row rows[] = {{"ui.mainpanel.kpak", 17 + 'u'}, {"Abc", 3 + 'a'}, {"中文", 2 + 0x4E2D},
                      {std::string(200, 'z'), 200 + 'z'}, {"", 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(Helper::GetAssetOffsetByName(r.name), static_cast<uint8_t>((r.sum + client_config::ASSET_OFFSET_ADDEND) & 0xFF))
        << r.name;
    // An empty name makes GetNameKey log an error, so "x" takes its place here (1 + 'x') and the
    // empty case is checked below under a log capture.
    EXPECT_EQ(Helper::GetNameKey(r.name.empty() ? "x" : r.name),
              static_cast<uint8_t>(((r.name.empty() ? 1 + 'x' : r.sum) + client_config::NAME_KEY_ADDEND) & 0xFF));
  }
  engine::LogCapture cap;
  // With no characters the sum is 0, and the key is the low byte of the addend alone.
  EXPECT_EQ(Helper::GetNameKey(""), static_cast<uint8_t>(client_config::NAME_KEY_ADDEND & 0xFF));
  EXPECT_TRUE(cap.Contains("GetNameKey is NULL", engine::LogLevel::Error));
}

TEST_F(HelperTest, DesKnownAnswerAndRoundTrip) {
  EXPECT_TRUE(Helper::DesSelfTest());
  // The sizes lie around the 8-byte block, where the padding length changes.
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 100u}) {
    Bytes plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 37 + 1);
    Bytes cipher;
    ASSERT_EQ(Helper::TryEncryptDES(plain, cipher), CipherStatus::Ok);
    // Padding adds 1 to 8 bytes, so a full block gains another one: 7 bytes give 8, 8 give 16, and
    // empty input gives 8.
    EXPECT_EQ(cipher.size(), (n / 8 + 1) * 8);
    EXPECT_NE(cipher, plain);
    EXPECT_EQ(Helper::DecryptDES(cipher), plain) << n;
    // Enciphering the same text again gives the same bytes, so the result has no random part.
    EXPECT_EQ(Helper::EncryptDES(plain), cipher);
  }
}

TEST_F(HelperTest, DesFailuresGiveTheInputBack) {
  Bytes seven = {1, 2, 3, 4, 5, 6, 7};
  Bytes out;
  // Cipher text must be whole 8-byte blocks. The Try form reports the reason, while DecryptDES
  // hides it and returns its input.
  EXPECT_EQ(Helper::TryDecryptDES(seven, out), CipherStatus::BadLength);
  EXPECT_EQ(Helper::DecryptDES(seven), seven);
  EXPECT_EQ(Helper::DecryptDES(Bytes{}), Bytes{});
  // A plain text file (not enciphered) read through the decryptor comes back as it is.
  std::string text = "{\"Log\":2,\"Url\":\"abcdef\"}";
  Bytes plain(text.begin(), text.end());
  // The text is 24 bytes, three whole blocks, so it passes the length check and has to be caught
  // later, by the padding.
  ASSERT_EQ(plain.size() % 8, 0u);
  Bytes back = Helper::DecryptDES(plain);
  EXPECT_EQ(back, plain);
  // A damaged last block fails the padding check.
  Bytes cipher = Helper::EncryptDES(Bytes(16, 0x41));
  // Sixteen bytes fill two blocks, so the third holds nothing but padding. Changing one byte of it
  // garbles the whole block once deciphered.
  cipher.back() ^= 0x5A;
  EXPECT_EQ(Helper::TryDecryptDES(cipher, out), CipherStatus::BadPadding);
  EXPECT_EQ(Helper::DecryptDES(cipher), cipher);
}

TEST_F(HelperTest, Md5Texts) {
  EXPECT_EQ(Helper::StringMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Helper::StringMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Helper::StringMD5("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
  auto p = std::filesystem::temp_directory_path() / ("core_md5_" + std::to_string(::getpid()));
  { std::ofstream(p, std::ios::binary) << "abc"; }
  // The stream above lives in its own block, so the file is closed and written out before it is
  // hashed.
  EXPECT_EQ(Helper::GetFileMD5(p.string()), "900150983cd24fb0d6963f7d28e17f72");
  std::filesystem::remove(p);
  // A missing file and a directory both give an empty text instead of an exception.
  EXPECT_EQ(Helper::GetFileMD5(p.string()), "");
  EXPECT_EQ(Helper::GetFileMD5(std::filesystem::temp_directory_path().string()), "");
}

TEST_F(HelperTest, BitsAndNumbers) {
  struct Rot {
    uint32_t v;
    int n;
    uint32_t rol, ror;
  };
  // Counts work modulo 32: 33 acts as 1, and -1 to the left equals 1 to the right. 0 and 32 must
  // return the value unchanged, without a shift by 32, which C++ leaves undefined.
  const Rot rots[] = {{0x80000001u, 1, 0x00000003u, 0xC0000000u}, {0x12345678u, 0, 0x12345678u, 0x12345678u},
                      {0x12345678u, 32, 0x12345678u, 0x12345678u}, {0x80000001u, 33, 0x00000003u, 0xC0000000u},
                      {0x80000001u, -1, 0xC0000000u, 0x00000003u}, {0x12345678u, 8, 0x34567812u, 0x78123456u}};
  for (const Rot& r : rots) {
    EXPECT_EQ(Helper::ROL(r.v, r.n), r.rol) << r.n;
    EXPECT_EQ(Helper::ROR(r.v, r.n), r.ror) << r.n;
  }
  Bytes b = {1, 2, 3, 4, 5};
  // The lowest byte comes first. Four bytes are needed from the index on, so five bytes allow
  // index 0 and 1, and 2 throws.
  EXPECT_EQ(Helper::MyBitConvertToUint(b, 0), 0x04030201u);
  EXPECT_EQ(Helper::MyBitConvertToUint(b, 1), 0x05040302u);
  EXPECT_THROW(Helper::MyBitConvertToUint(b, 2), engine::lua::ArgError);
  EXPECT_THROW(Helper::MyBitConvertToUint(b, -1), engine::lua::ArgError);

  // Halves round upwards, not away from zero: 2.5 gives 3 but -2.5 gives -2. Values beyond the int
  // range stop at its limits and NaN gives 0.
  EXPECT_EQ(Helper::DoubleToInt(2.5), 3);
  EXPECT_EQ(Helper::DoubleToInt(-2.5), -2);
  EXPECT_EQ(Helper::DoubleToInt(1.49), 1);
  EXPECT_EQ(Helper::DoubleToInt(1e20), INT_MAX);
  EXPECT_EQ(Helper::DoubleToInt(-1e20), INT_MIN);
  EXPECT_EQ(Helper::DoubleToInt(std::nan("")), 0);

  EXPECT_EQ(Helper::IntToString(7, 3), "007");
  // The width counts digits only, so the sign comes on top. INT_MIN is tested below because its
  // negated value does not fit an int.
  EXPECT_EQ(Helper::IntToString(-7, 3), "-007");
  EXPECT_EQ(Helper::IntToString(1234, 2), "1234");
  EXPECT_EQ(Helper::IntToString(0, 0), "0");
  EXPECT_EQ(Helper::IntToString(INT_MIN, 1), "-2147483648");
  EXPECT_THROW(Helper::IntToString(1, -1), engine::lua::ArgError);
  EXPECT_THROW(Helper::IntToString(1, 1 << 30), engine::lua::ArgError);
}

TEST_F(HelperTest, NumberDisplay) {
  struct Row {
    uint64_t num;
    uint8_t type;
    const char* expected;
  };
  // Below 10000 the digits stay plain. Type 1 keeps the fraction (123456 / 10000 = 12.3456), while
  // types 0 and 2 cut it off, so 99999999 shows as 9999W, not 10000W. From 100000000 on the larger
  // unit applies, and other types get plain digits.
  const Row rows[] = {{9999, 1, "9999"},          {0, 2, "0"},          {10000, 1, "1万"},
                      {123456, 1, "12.3456万"},   {123456, 2, "12W"},   {123456, 0, "12w"},
                      {123456, 5, "123456"},      {99999999, 2, "9999W"}, {100000000, 2, "1Y"},
                      {250000000, 1, "2.5亿"},    {250000000, 0, "2y"}, {250000000, 9, "250000000"},
                      {18446744073709551615ULL, 2, "184467440737Y"}};
  for (const Row& r : rows) EXPECT_EQ(Helper::GetNumShowString(r.num, r.type), r.expected) << r.num << "/" << int(r.type);
}

TEST_F(HelperTest, TextChecks) {
  struct Row {
    const char* text;
    // The checks return true when an unwanted character is found, despite names such as
    // CheckStrOnlyHaveNum. Empty text therefore gives false for all three.
    bool special, notNumEn, notNum;
    // Chinese characters count as two and ASCII as one: "名字" is 4 and "a中" is 3.
    int width;
  };
  const Row rows[] = {
      {"", false, false, false, 0},       {"abc", false, false, true, 3},   {"123", false, false, false, 3},
      {"12a", false, false, true, 3},     {"a b", true, true, true, 3},     {"a*b", true, true, true, 3},
      {"名字", false, true, true, 4},     {"a\"b", true, true, true, 3},    {"a:b", true, true, true, 3},
      {"a.b", false, true, true, 3},      {"a_b", false, true, true, 3},    {"a!b", false, true, true, 3},
      {"a?", true, true, true, 3},        {"x\\y", true, true, true, 3},   {"a中", false, true, true, 3},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Helper::CheckStrSpecial(r.text), r.special) << r.text;
    EXPECT_EQ(Helper::CheckStrOnlyHaveNumAndEn(r.text), r.notNumEn) << r.text;
    EXPECT_EQ(Helper::CheckStrOnlyHaveNum(r.text), r.notNum) << r.text;
    EXPECT_EQ(Helper::GetStringLength(r.text), r.width) << r.text;
  }
  struct ColorRow {
    const char* text;
    bool has;
  };
  // A tag needs a complete value: five hex digits or nothing after the equals sign do not count.
  // Case is ignored.
  const ColorRow colors[] = {{"<color=red>x", true},   {"<COLOR=#FF00aa>", true}, {"a<#00ff00>b", true},
                             {"<color=#12345>", false}, {"plain", false},          {"<color=>", false}};
  for (const ColorRow& c : colors) EXPECT_EQ(Helper::CheckStrContainColorStr(c.text), c.has) << c.text;

  EXPECT_EQ(Helper::GetReplace(3), "***");
  EXPECT_EQ(Helper::GetReplace(0), "");
  EXPECT_THROW(Helper::GetReplace(-1), engine::lua::ArgError);
  // The length is passed because a plain literal would end at the zero byte. TrimEnd cuts at the
  // first zero, so "cd" goes too.
  EXPECT_EQ(Helper::TrimEnd(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(Helper::TrimEnd("abc"), "abc");
}

TEST_F(HelperTest, RegularExpressionsFromScripts) {
  // Matching ignores case and finds the pattern anywhere in the text unless it is anchored.
  EXPECT_TRUE(Helper::RegexSuccess("Hello World", "world"));
  EXPECT_TRUE(Helper::RegexSuccess("名字abc", "^名"));
  EXPECT_FALSE(Helper::RegexSuccess("abc", "^b"));
  {
    engine::LogCapture cap;
    EXPECT_FALSE(Helper::RegexSuccess("abc", "("));
    EXPECT_TRUE(cap.Contains("bad pattern", engine::LogLevel::Error));
  }
  {
    // Catastrophic backtracking stops at the match limit instead of running away.
    engine::LogCapture cap;
    // The run of 40 letters can be split into "a" and "aa" in over a hundred million ways, and the
    // final "!" makes each one fail.
    EXPECT_FALSE(Helper::RegexSuccess(std::string(40, 'a') + "!", "^(a|aa)+$"));
    EXPECT_TRUE(cap.Contains("match limit", engine::LogLevel::Error));
  }
  EXPECT_FALSE(Helper::RegexSuccess("\xff\xfe bad utf-8", "bad x"));
  // Bytes that are not valid UTF-8 do not stop the search; the readable part still matches.
  EXPECT_TRUE(Helper::RegexSuccess("\xff\xfe bad utf-8", "BAD"));
}

TEST_F(HelperTest, SplittingAndFormatting) {
  std::vector<int> lists = {9, 9, 9};
  // The list is filled in place and keeps its size: the fourth piece is dropped and "x" becomes 0.
  // With fewer pieces the remaining entries keep their old values, as the 9s below show.
  Helper::StringToInts("1,x,3,4", lists);
  EXPECT_EQ(lists, (std::vector<int>{1, 0, 3}));
  lists = {9, 9};
  Helper::StringToInts("5", lists);
  EXPECT_EQ(lists, (std::vector<int>{5, 9}));
  lists = {9};
  Helper::StringToInts("", lists);
  EXPECT_EQ(lists, (std::vector<int>{9}));

  EXPECT_EQ(Helper::MyStringFormat("{0}-{1}", "a|b", "|"), "a-b");
  // The last argument is a set of separator characters, not one separator string; when it is
  // empty, the text splits at the space.
  EXPECT_EQ(Helper::MyStringFormat("{0}+{1}+{2}", "a,b;c", ",;"), "a+b+c");
  EXPECT_EQ(Helper::MyStringFormat("{0}/{1}", "a b", ""), "a/b");
  EXPECT_EQ(Helper::MyStringFormat("{0}|{1}", "甲，乙", "，"), "甲|乙");
  EXPECT_EQ(Helper::MyStringFormat("{0}{1}{2}", "a", ","), "{0}{1}{2}");  // too few pieces: raw text

  EXPECT_EQ(Helper::GetStringFormatLong("{0:N0}", "1234567"), "1,234,567");
  // The text is parsed as a signed 64-bit number with outer spaces allowed. Text that is no
  // number, or is out of range, gives an empty result.
  EXPECT_EQ(Helper::GetStringFormatLong("{0}", " -5 "), "-5");
  EXPECT_EQ(Helper::GetStringFormatLong("{0}", "x"), "");
  EXPECT_EQ(Helper::GetStringFormatLong("{0}", "99999999999999999999"), "");
  EXPECT_EQ(Helper::GetStringFormatLong("{0}", "-9223372036854775808"), "-9223372036854775808");
}

TEST_F(HelperTest, LogArray) {
  Bytes b = {1, 2, 3};
  engine::LogCapture cap;
  // A count of 0 logs the whole array, while a count above the size throws, as the last line
  // checks.
  Helper::LogArray(b, 0);
  Helper::LogArray(b, 2);
  auto e = cap.Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_NE(e[0].message.find("count:0\n,1,2,3"), std::string::npos) << e[0].message;
  EXPECT_NE(e[1].message.find("count:2\n,1,2"), std::string::npos);
  EXPECT_EQ(e[1].message.find(",3"), std::string::npos);
  EXPECT_THROW(Helper::LogArray(b, 4), engine::lua::ArgError);
}

}  // namespace
