/*
 * Checks the input state that game code polls once per frame. Key and pointer calls only queue
 * events; Input::BeginFrame takes them in and works out the held, down and up answers, the touch
 * phases and the mouse state for that frame. A test therefore queues events, begins a frame and
 * then reads. Axes are the exception, as a set value can be read at once. Refused input leaves a
 * log line and no queued event.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Input.h"
#include "engine/Log.h"
#include "support/EngineFixture.h"

using engine::Input;
using engine::KeyCode;
using engine::PointerEventType;
using engine::TouchPhase;

namespace {

class InputTest : public test_support::EngineTest {};

// The three answers for one key in one frame. Down and up are edges that last a single frame,
// while held spans the frames between them.
struct KeyFrame {
  bool held, down, up;
};

// The frame number is used only in the failure messages.
void ExpectKey(KeyCode key, KeyFrame want, int frame) {
  EXPECT_EQ(Input::GetKey(key), want.held) << "frame " << frame;
  EXPECT_EQ(Input::GetKeyDown(key), want.down) << "frame " << frame;
  EXPECT_EQ(Input::GetKeyUp(key), want.up) << "frame " << frame;
}

TEST_F(InputTest, HeldKeyIsSeenDownOnceAndUpOnce) {
  Input::PressKey(KeyCode::Escape);
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));  // nothing before the next frame starts
  const KeyFrame frames[] = {
      {true, true, false},    // frame 0: pressed
      {true, false, false},   // frame 1: held
      {true, false, false},   // frame 2: held
  };
  for (int f = 0; f < 3; ++f) {
    Input::BeginFrame();
    ExpectKey(KeyCode::Escape, frames[f], f);
  }
  Input::ReleaseKey(KeyCode::Escape);
  Input::BeginFrame();
  ExpectKey(KeyCode::Escape, {false, false, true}, 3);
  Input::BeginFrame();
  ExpectKey(KeyCode::Escape, {false, false, false}, 4);
  // A repeated press while held makes no second edge.
  Input::PressKey(KeyCode::Escape);
  // This is frame 5, which takes the down edge; the second press is then taken in by frame 6,
  // where the key is held but not newly down.
  Input::BeginFrame();
  Input::PressKey(KeyCode::Escape);
  Input::BeginFrame();
  ExpectKey(KeyCode::Escape, {true, false, false}, 6);
}

TEST_F(InputTest, TapIsDownInOneFrameAndUpInTheNext) {
  // A tap queues a press and a release together. The release waits for the next frame, since a key
  // going down and up within one frame would never be seen as held.
  Input::TapKey(KeyCode::Escape);
  Input::TapKey(KeyCode::Space);
  Input::BeginFrame();
  ExpectKey(KeyCode::Escape, {true, true, false}, 0);
  ExpectKey(KeyCode::Space, {true, true, false}, 0);
  EXPECT_TRUE(Input::anyKeyDown());
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::A));
  Input::BeginFrame();
  ExpectKey(KeyCode::Escape, {false, false, true}, 1);
  Input::BeginFrame();
  ExpectKey(KeyCode::Escape, {false, false, false}, 2);
  EXPECT_FALSE(Input::anyKey());
  EXPECT_EQ(Input::pendingEvents(), 0u);

  // Two taps queued at once are two taps over four frames, none lost.
  Input::TapKey(KeyCode::Return);
  Input::TapKey(KeyCode::Return);
  int downs = 0, ups = 0;
  // The frames should go down, up, down, up; the last two are there to catch an edge that comes
  // too often.
  for (int f = 0; f < 6; ++f) {
    Input::BeginFrame();
    downs += Input::GetKeyDown(KeyCode::Return);
    ups += Input::GetKeyUp(KeyCode::Return);
  }
  EXPECT_EQ(downs, 2);
  EXPECT_EQ(ups, 2);
}

TEST_F(InputTest, UnknownKeysAreRefused) {
  engine::LogCapture cap;
  Input::PressKey(static_cast<KeyCode>(-4));
  Input::PressKey(KeyCode::Count);
  Input::PressKey(static_cast<KeyCode>(100000));
  // Below the range, the end marker itself and far above the range are each refused at the call,
  // with one line apiece.
  EXPECT_EQ(cap.Count("unknown key code"), 3u);
  EXPECT_EQ(Input::pendingEvents(), 0u);
  Input::BeginFrame();
  EXPECT_FALSE(Input::GetKey(static_cast<KeyCode>(100000)));
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::None));
}

TEST_F(InputTest, AxesAreSettableAndClamped) {
  EXPECT_EQ(Input::GetAxis("Horizontal"), 0.0f);
  struct Case {
    float set, read;
  };
  // Values are held to -1..1, so 3 reads as 1 and -7 as -1. NaN has no place in the range and
  // reads as 0.
  const Case cases[] = {{0.5f, 0.5f}, {-0.25f, -0.25f}, {3.0f, 1.0f}, {-7.0f, -1.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const Case& c : cases) {
    Input::SetAxis("Vertical", c.set);
    EXPECT_EQ(Input::GetAxis("Vertical"), c.read) << c.set;
    EXPECT_EQ(Input::GetAxisRaw("Vertical"), c.read) << c.set;
  }
  Input::SetAxis("Horizontal", 1.0f);
  EXPECT_EQ(Input::GetAxis("Horizontal"), 1.0f);
  // Still 0 from the NaN case, which was the last to set this axis.
  EXPECT_EQ(Input::GetAxis("Vertical"), 0.0f);
}

TEST_F(InputTest, TouchGoesThroughItsPhasesAndDrivesTheMouse) {
  Input::PointerDown(0, {100, 200});
  Input::BeginFrame();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(Input::GetTouch(0).position, glm::vec2(100, 200));
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(Input::GetMouseButton(0));
  EXPECT_EQ(Input::mousePosition(), glm::vec2(100, 200));

  Input::PointerMove(0, {110, 200});
  // Two moves in one frame make one touch update: the delta runs from the last frame's position,
  // (130, 190) - (100, 200) = (30, -10). The event list keeps both moves.
  Input::PointerMove(0, {130, 190});
  Input::BeginFrame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, glm::vec2(30, -10));
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
  EXPECT_EQ(Input::mousePosition(), glm::vec2(130, 190));
  EXPECT_EQ(Input::pointerEvents().size(), 2u);

  // A finger that is down but sent nothing stays in the list as Stationary with no delta.
  Input::BeginFrame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, glm::vec2(0, 0));
  EXPECT_TRUE(Input::pointerEvents().empty());

  Input::PointerUp(0, {130, 190});
  Input::BeginFrame();
  // An ended touch is still listed for one frame, so that its last phase can be read, and is gone
  // in the next.
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  EXPECT_FALSE(Input::GetMouseButton(0));
  Input::BeginFrame();
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, QuickTapAndSeveralFingers) {
  // Finger 2 goes down before finger 1, yet the touches are listed by finger id. The event list
  // keeps the order of arrival.
  Input::PointerDown(2, {5, 5});
  Input::PointerDown(1, {1, 1});
  Input::PointerUp(1, {2, 2});  // same frame as its down: seen in the next frame
  Input::BeginFrame();
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(Input::GetTouch(1).fingerId, 2);
  EXPECT_FALSE(Input::GetMouseButton(0));  // only touch 0 drives the mouse
  auto events = Input::pointerEvents();
  // Two events and not three, because the up of finger 1 is held back until its Began frame has
  // been seen.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].pointerId, 2);
  EXPECT_EQ(events[1].type, PointerEventType::Down);

  Input::BeginFrame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(Input::GetTouch(0).position, glm::vec2(2, 2));
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);
  Input::BeginFrame();
  // Finger 1 has left the list; finger 2 was never lifted.
  EXPECT_EQ(Input::touchCount(), 1);

  engine::LogCapture cap;
  EXPECT_EQ(Input::GetTouch(5).fingerId, 0);  // out of range: a default touch and a line
  EXPECT_TRUE(cap.Contains("out of range", engine::LogLevel::Error));
}

TEST_F(InputTest, MouseIdsAndBadPointersAreHandled) {
  Input::PointerMove(-1, {7, 8});  // hover: the mouse moves, no button
  Input::PointerDown(-2, {9, 9});
  Input::BeginFrame();
  EXPECT_EQ(Input::touchCount(), 0);
  // Pointer id -2 presses mouse button 1. Negative ids in the mouse range move the mouse without
  // making a touch.
  EXPECT_TRUE(Input::GetMouseButtonDown(1));
  EXPECT_FALSE(Input::GetMouseButton(0));
  EXPECT_EQ(Input::mousePosition(), glm::vec2(9, 9));
  EXPECT_FALSE(Input::GetMouseButton(7));
  EXPECT_FALSE(Input::GetMouseButtonDown(-1));

  engine::LogCapture cap;
  Input::PointerDown(-9, {0, 0});
  Input::PointerDown(100000, {0, 0});
  Input::PointerDown(3, {std::nanf(""), 0});
  Input::PointerUp(4, {0, 0});  // never down: ignored without harm
  // Three lines for four calls: the ids out of range and the NaN position are reported, the stray
  // up is not.
  EXPECT_EQ(cap.Entries().size(), 3u);
  Input::BeginFrame();
  EXPECT_EQ(Input::touchCount(), 0);
  EXPECT_EQ(Input::pendingEvents(), 0u);
}

}  // namespace
