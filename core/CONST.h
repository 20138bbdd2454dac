// CONST: the fixed names, paths, limits and ids of the native code.
#pragma once
#include <cstdint>

#include "engine/Math.h"

// Gathers fixed names, transform paths, limits and numeric ids as static members, so callers read
// them without an object. The ids are plain integers grouped by name prefix, so the compiler will
// not notice a value of one group used in place of another; SexType, a scoped enum, is the
// exception.
class CONST {
 public:
  static constexpr const char* MyEncoding = "UTF-8";
  static inline const engine::Vector3 SHOW_POS{100.0f, 18.65f, 5.5f};

  // Object names.
  static constexpr const char* DynamicObjectName = "DynamicObject";
  static constexpr const char* ManagerName = "_00_MANAGER";
  static constexpr const char* SDKCallBack = "_01_SDKCallBack";
  static constexpr const char* VoiceName = "_02_voice";
  static constexpr const char* UIName = "_UIRoot";
  static constexpr const char* MainModelName = "ModelPos";
  static constexpr const char* RideModelName = "RidePos";
  static constexpr const char* ScriptEffect = "ScriptEffect";
  static constexpr const char* SceneRoot = "SCENE";
  static constexpr const char* MainTextName = "_MainTex";

  // Bind paths.
  static constexpr const char* RideBindModel = "ModelPos/BodyRig/Bip01/Bip01_Pelvis/Bip01_Spine/Bip01_Spine1/Ride0";
  // The adjacent pieces join into one literal with nothing added between them, so the first piece
  // must keep its trailing slash.
  static constexpr const char* L_HAND_BIND =
      "BodyRig/Bip001/Bip001_Pelvis/Bip001_Spine/Bip001_Spine1/Bip001_Neck/Bip001_L_Clavicle/Bip001_L_UpperArm/"
      "Bip001_L_Forearm/Bip001_L_Hand";
  static constexpr const char* R_HAND_BIND =
      "BodyRig/Bip001/Bip001_Pelvis/Bip001_Spine/Bip001_Spine1/Bip001_Neck/Bip001_R_Clavicle/Bip001_R_UpperArm/"
      "Bip001_R_Forearm/Bip001_R_Hand";
  // The left weapon hangs on Prop2 and the right one on Prop1, so the paths cannot be derived by
  // counting from the left.
  static constexpr const char* L_WEAPON_BIND = "BodyRig/Bip001/Bip001_Prop2/Weapon_L";
  static constexpr const char* R_WEAPON_BIND = "BodyRig/Bip001/Bip001_Prop1/Weapon_R";
  static constexpr const char* WINGS_BIND = "BodyRig/Bip001/Bip001_Pelvis/Bip001_Spine/Bip001_Spine1/WingRig";
  static constexpr const char* RIDE_BIND = "BodyRig/Bip02/Bip02_Pelvis/Bip02_Spine/Bip02_Spine1/Ride";
  static constexpr const char* RIDE_BIND_BASE = "Ride";
  static constexpr const char* WPN_TRAN = "MyWeapon";
  // Repeats the text of WPN_TRAN as its first segment, so the two must change together.
  static constexpr const char* WPN_EFFECT_TRAN = "MyWeapon/effect";
  static constexpr const char* WING_NAME = "mYwING";

  // Movement.
  static constexpr float SPEED_BASE = 4200.0f;
  static constexpr float SkinWidth = 0.13f;
  static constexpr float PosOffSet = 0.12f;
  static constexpr float Carriage_Distance = 10.0f;
  static constexpr float MaxTouchDis = 4.0f;

  // Sockets.
  static constexpr int N_SOCKET_MIN_PORTNUM = 7000;
  static constexpr int N_SOCKET_MAX_PORTNUM = 7999;
  // 7999 - 7000 = 999 is the distance between the bounds; with both ends included there are 1000
  // ports. It is a literal, so change it along with them.
  static constexpr int N_SOCKET_PORTRANGE = 999;

  // Size limits.
  static constexpr int MAX_HONGBAO = 128;
  static constexpr int MAX_ACCNAMESIZE = 48;
  static constexpr int MAX_PASSWORD = 16;
  static constexpr int MAX_NAMESIZE = 32;
  static constexpr int MAX_CHARINFO = 3;
  // Four groups of three digits and three dots take 15 characters, which leaves one for a
  // terminating zero.
  static constexpr int MAX_IP_LENGTH = 16;
  // Spelling kept: the system's own name for it.
  static constexpr int MaX_PACKAGEPAGENUM = 16;
  static constexpr int MAX_MAIL_TEXTSIZE = 512;
  static constexpr int MAX_NUMPASSWORD = 32;
  static constexpr int MAX_ORDERID = 64;
  static constexpr int Max_NameLength = 6;
  static constexpr int MAX_FACEBOOKNAMESIZE = 128;
  static constexpr int MAX_QUESTNAMESIZE = 64;

  // Quest states and quest texts.
  static constexpr int NPCQUEST_STATE_ACCEPT = 1;
  static constexpr int NPCQUEST_STATE_FINISH = 2;
  static constexpr int NPCQUEST_STATE_RUNNING = 3;
  static constexpr int NPCQUEST_STATE_FAILED = 4;
  static constexpr int TTP_COMMON = 1;
  // These values overlap the quest states above: 2 is TTP_ACCEPT_QUEST here but
  // NPCQUEST_STATE_FINISH there.
  static constexpr int TTP_ACCEPT_QUEST = 2;
  static constexpr int TTP_FINISH_QUEST = 3;
  static constexpr int TTP_DETAIL_QUEST = 4;
  static constexpr int TTP_DISBAND_QUEST = 5;

  // Heads.
  static constexpr uint8_t MAX_HEAD = 3;
  static constexpr uint8_t DEFAULT_MALE_HEAD = 0;
  // 100 lies above MAX_HEAD (3), so MAX_HEAD cannot serve as an upper bound for these values.
  static constexpr uint8_t DEFAULT_FEMALE_HEAD = 100;

  // Screens.
  static constexpr int SCREEN_W_4x3 = 1024;
  static constexpr int SCREEN_H_4x3 = 768;
  static constexpr int SCREEN_W_3x2 = 1080;
  static constexpr int SCREEN_H_3x2 = 720;
  static constexpr int SCREEN_W_16x10 = 1280;
  static constexpr int SCREEN_H_16x10 = 800;
  // The width equals the 16:10 one, so only the height tells them apart: 1280 / 800 is 1.6, 1280 /
  // 720 about 1.78.
  static constexpr int SCREEN_W_16x9 = 1280;
  static constexpr int SCREEN_H_16x9 = 720;
  static constexpr int SCREEN_W_MAX = 1600;

  // Preference keys.
  static constexpr const char* CONST_KEY_GAT = "Key_Game_A_T_O_T";
  // This key and KEY_NOTENTER_THOUSAND are also spelled out among the reserved names in
  // content/XMLAssetList.cpp. Change both places together, or a package file could carry the name
  // of the new key.
  static constexpr const char* KEY_BC = "KEY_bc";
  static constexpr const char* KEY_NOTENTER_THOUSAND = "KEY_Not_EnterThousand";

  // Actions.
  static constexpr int ActionStand1 = 100;
  static constexpr int ActionStand2 = 101;
  static constexpr int ActionRun1 = 102;
  static constexpr int ActionRun2 = 103;
  static constexpr int ActionRide = 104;
  static constexpr int ActionStandFly = 108;
  static constexpr int ActionRunFly = 109;
  static constexpr int ActionDeath = 1200;
  static constexpr int ActionHurt = 1201;
  static constexpr int ActionBorn = 1202;
  static constexpr int ActionIdle = 1203;
  // Join3 has the lowest value of the three, so ActionJoin1 + 2 is 1300, not ActionJoin3 (1297).
  static constexpr int ActionJoin3 = 1297;
  static constexpr int ActionJoin1 = 1298;
  static constexpr int ActionJoin2 = 1299;

  // Models and special ids.
  static constexpr int EmptyModel = 131;
  static constexpr int ModelWuya = 599;
  // Unsigned, so a signed -1 compared with these ids converts to 4294967295 and matches none of
  // them.
  static constexpr uint32_t Player_Package = 777;
  static constexpr uint32_t Player_SkillPreView = 778;
  static constexpr uint32_t Player_TitlePreview = 779;
  static constexpr uint32_t Player_Clone = 6666;
  static constexpr uint32_t Arena_Statue = 7777;
  static constexpr uint32_t TradeCityOwner = 7778;

  // Spelling kept: the system's own name for it.
  enum class SexType : int { UNKONWN = 0, Male = 1, FeMale = 2 };
};
