// The fixed system messages of the server connections and their command numbers.
// Serialized by VelHelper::MySerializer; `byCmd`/`byParam` are the first two bytes of a body.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "net/MySerializer.h"

// Defines the command numbers and the message classes whose fields, laid end to end, form the body
// of a system message. The constructors of the command classes set byCmd, and byParam where the
// kind fixes it. Each derived DescribeFields first calls its base with the same Self and then
// appends its own fields, so the list runs from NullCmd down to the concrete class. That order is
// a wire contract with StampBody and ClassifyBody, which find values by byte position: inserting
// or moving a member shifts everything behind it.
struct MSG_CMD {
  static constexpr uint8_t CMD_NULL = 0;
  static constexpr uint8_t PARA_NULL = 0;
  static constexpr uint8_t SERVER_PARA_NULL = 0;
  static constexpr uint8_t CLIENT_PARA_NULL = 1;
  static constexpr uint8_t ZIP_CMD_PACK_PARA_NULL = 2;
  static constexpr uint8_t DATA_USERCMD = 3;
  static constexpr uint8_t DATAUSRCMD_COMPOSED_AROUNDDATA = 1;
  static constexpr uint8_t TIME_USERCMD = 2;
  static constexpr uint8_t GAMETIME_TIMER_USERCMD_PARA = 1;
  static constexpr uint8_t REQUESTUSERGAMETIME_TIMER_USERCMD_PARA = 2;
  static constexpr uint8_t USERGAMETIME_TIMER_USERCMD_PARA = 3;
  static constexpr uint8_t PING_TIMER_USERCMD_PARA = 4;
  // Repeats the 3 of DATA_USERCMD, so the two names cannot both be case labels of one switch.
  static constexpr uint8_t EVENTLOG_SUGGEST = 3;
  static constexpr uint8_t EVENTLOG_SUGGEST_RESULT = 4;
  static constexpr uint8_t MSG_C2LOGIC = 21;
  static constexpr uint8_t MSG_LOGIC2C = 20;
};

// Needs a template parameter named Self in scope, the concrete class being described. #name turns
// the member's name into text, so renaming a member also changes its described name; the remaining
// arguments go to MemberAttribute, the order number first.
#define VEL_FIELD(cls, name, ...) VelHelper::MakeField<Self>(#name, &cls::name, VelHelper::MemberAttribute(__VA_ARGS__))

class NullCmd {
 public:
  // Equals the depth of inheritance, from 1 here to 4 in classes such as MsgC2S; a class inserted
  // into the chain shifts the levels below it.
  static constexpr int32_t kClassLevel = 1;
  NullCmd() = default;
  NullCmd(uint8_t cmd, uint8_t param) : byCmd(cmd), byParam(param) {}
  uint8_t byCmd = 0;
  uint8_t byParam = 0;
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) {
    d.push_back(VEL_FIELD(NullCmd, byCmd, 0));
    d.push_back(VEL_FIELD(NullCmd, byParam, 1));
  }
};

class NullUserCmd : public NullCmd {
 public:
  static constexpr int32_t kClassLevel = 2;
  NullUserCmd() = default;
  NullUserCmd(uint8_t cmd, uint8_t param) : NullCmd(cmd, param) {}
  // Occupies bytes 2..5, where StampBody writes the sequence number over any value set here. A
  // bare NullUserCmd is 1 + 1 + 4 = 6 bytes, not longer than 6, so it keeps its own value.
  uint32_t dwTimestamp = 0;
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) {
    NullCmd::DescribeFields<Self>(d);
    // Order numbers restart at 0 in each class, so a number identifies a field only together with
    // the class that declares it.
    d.push_back(VEL_FIELD(NullUserCmd, dwTimestamp, 0));
  }
};

class MSGC2LOGIC : public NullUserCmd {
 public:
  static constexpr int32_t kClassLevel = 3;
  explicit MSGC2LOGIC(uint8_t param = 0) : NullUserCmd(MSG_CMD::MSG_C2LOGIC, param) {}
  // With 6 bytes inherited, crc32 lies at 6..9 and crclen at 10..13, exactly where StampBody
  // writes the CRC and the length on the CRC path.
  uint32_t crc32 = 0;
  uint32_t crclen = 0;
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) {
    NullUserCmd::DescribeFields<Self>(d);
    d.push_back(VEL_FIELD(MSGC2LOGIC, crc32, 0));
    d.push_back(VEL_FIELD(MSGC2LOGIC, crclen, 1));
  }
};

// Carries no CRC fields, unlike MSGC2LOGIC, so the fields of a derived class begin at byte 6
// instead of 14.
class MSGLOGIC2C : public NullUserCmd {
 public:
  static constexpr int32_t kClassLevel = 3;
  explicit MSGLOGIC2C(uint8_t param = 0) : NullUserCmd(MSG_CMD::MSG_LOGIC2C, param) {}
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) { NullUserCmd::DescribeFields<Self>(d); }
};

class MsgC2S : public MSGC2LOGIC {
 public:
  static constexpr int32_t kClassLevel = 4;
  MsgC2S() : MSGC2LOGIC(0) {}
  uint8_t msgType = 0;
  int32_t num = 0;
  // Being optional, an unset payload stays distinct from one that is set but empty.
  std::optional<std::vector<uint8_t>> protobuf;
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) {
    MSGC2LOGIC::DescribeFields<Self>(d);
    d.push_back(VEL_FIELD(MsgC2S, msgType, 0));
    // The string names the protobuf member below and has to follow it if that member is renamed.
    d.push_back(VEL_FIELD(MsgC2S, num, 1, "protobuf"));
    d.push_back(VEL_FIELD(MsgC2S, protobuf, 2));
  }
};

// Has the same three fields as MsgC2S but 8 bytes earlier: msgType at 6, num at 7..10 and protobuf
// from 11, against 14, 15..18 and 19 there. The two layouts are therefore not interchangeable.
class MsgS2C : public MSGLOGIC2C {
 public:
  static constexpr int32_t kClassLevel = 4;
  MsgS2C() : MSGLOGIC2C(0) {}
  uint8_t msgType = 0;
  int32_t num = 0;
  std::optional<std::vector<uint8_t>> protobuf;
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) {
    MSGLOGIC2C::DescribeFields<Self>(d);
    d.push_back(VEL_FIELD(MsgS2C, msgType, 0));
    d.push_back(VEL_FIELD(MsgS2C, num, 1, "protobuf"));
    d.push_back(VEL_FIELD(MsgS2C, protobuf, 2));
  }
};

class stTimerUserCmd : public NullUserCmd {
 public:
  static constexpr int32_t kClassLevel = 3;
  stTimerUserCmd() : NullUserCmd(MSG_CMD::TIME_USERCMD, 0) {}
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) { NullUserCmd::DescribeFields<Self>(d); }
};

class stPingTimeTimerUserCmd : public stTimerUserCmd {
 public:
  static constexpr int32_t kClassLevel = 4;
  // The base constructor has already set byParam to 0, so the kind is assigned afterwards, giving
  // the pair (2, 4).
  stPingTimeTimerUserCmd() { byParam = MSG_CMD::PING_TIMER_USERCMD_PARA; }
  // Brings the body to 6 + 8 = 14 bytes, one below the 15 from which StampBody writes CRC fields,
  // so dwTime at 6..13 is not overwritten.
  uint64_t dwTime = 0;
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) {
    stTimerUserCmd::DescribeFields<Self>(d);
    d.push_back(VEL_FIELD(stPingTimeTimerUserCmd, dwTime, 0));
  }
};

class TimerUserCmd : public NullUserCmd {
 public:
  static constexpr int32_t kClassLevel = 3;
  TimerUserCmd() : NullUserCmd(MSG_CMD::TIME_USERCMD, 0) {}
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) { NullUserCmd::DescribeFields<Self>(d); }
};

class GameTimeTimerUserCmd : public TimerUserCmd {
 public:
  static constexpr int32_t kClassLevel = 4;
  GameTimeTimerUserCmd() { byParam = MSG_CMD::GAMETIME_TIMER_USERCMD_PARA; }
  uint64_t qwGameTime = 0;
  uint32_t dwTempID = 0;
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) {
    TimerUserCmd::DescribeFields<Self>(d);
    d.push_back(VEL_FIELD(GameTimeTimerUserCmd, qwGameTime, 0));
    d.push_back(VEL_FIELD(GameTimeTimerUserCmd, dwTempID, 1));
  }
};

class RequestUserGameTimeTimerUserCmd : public TimerUserCmd {
 public:
  static constexpr int32_t kClassLevel = 4;
  // Adds no field, so the body stays at 6 bytes and receives no sequence number from StampBody.
  RequestUserGameTimeTimerUserCmd() { byParam = MSG_CMD::REQUESTUSERGAMETIME_TIMER_USERCMD_PARA; }
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) { TimerUserCmd::DescribeFields<Self>(d); }
};

// Its pair (2, 3) has no BodyKind of its own; a received one falls under OtherTime.
class UserGameTimeTimerUserCmd : public TimerUserCmd {
 public:
  static constexpr int32_t kClassLevel = 4;
  UserGameTimeTimerUserCmd() { byParam = MSG_CMD::USERGAMETIME_TIMER_USERCMD_PARA; }
  uint64_t qwGameTime = 0;
  template <typename Self>
  static void DescribeFields(VelHelper::FieldDecls& d) {
    TimerUserCmd::DescribeFields<Self>(d);
    d.push_back(VEL_FIELD(UserGameTimeTimerUserCmd, qwGameTime, 0));
  }
};

#undef VEL_FIELD
