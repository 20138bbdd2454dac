// Registers the helper library's components with the component factory, so templates can carry
// them and object copies keep them:
//   HelperCurve:  "MidOffset", "StartPoint", "EndPoint", "axis" (0..2), "offsetDir" (0..2),
//                 "Speed", "RemoveOnEnd" (its curve is built at its first frame).
//   HUDBillboard: "traget" (a transform of the same template; its own transform and the camera
//                 are taken at run time).
// Call once at start-up; calling again replaces the entries.
#pragma once

namespace VelHelper {

void RegisterHelperComponents();

}  // namespace VelHelper
