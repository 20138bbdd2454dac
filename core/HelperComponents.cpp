/*
 * Describes the stored fields of two component types by name and member pointer, then files each
 * description under its type name. Enum entries also give the first and last value of their range.
 */
#include "core/HelperComponents.h"

#include "core/Bezier.h"
#include "core/HUDBillboard.h"
#include "engine/FieldTable.h"

namespace VelHelper {

void RegisterHelperComponents() {
  // Register closes the chain, so new fields go before it.
  engine::Fields<HelperCurve>()
      .Plain("MidOffset", &HelperCurve::MidOffset)
      .Plain("StartPoint", &HelperCurve::StartPoint)
      .Plain("EndPoint", &HelperCurve::EndPoint)
      .Enum("axis", &HelperCurve::axis, HelperCurve::AXIS::X, HelperCurve::AXIS::Z)
      .Enum("offsetDir", &HelperCurve::offsetDir, HelperCurve::OffsetDir::Left, HelperCurve::OffsetDir::Left_Right)
      .Plain("Speed", &HelperCurve::Speed)
      .Plain("RemoveOnEnd", &HelperCurve::RemoveOnEnd)
      .Register("HelperCurve");
  engine::Fields<HUDBillboard>().Ref("traget", &HUDBillboard::traget).Register("HUDBillboard");
}

}  // namespace VelHelper
