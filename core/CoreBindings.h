// Script bindings of the core classes: LOG, Global, AppSettings, AssetsSettings,
// RuntimeSettings, Platform, LocalSetting, LuaConst, Helper (with AssetType and DateTime).
#pragma once

namespace VelHelper {

// Adds the core binder to the binding layer's list (idempotent); the script manager runs it on
// every new VM.
void RegisterCoreBindings();
// Helper's second half, Bezier, Bezier3D, HelperCurve and MyEquipEffect (binder "core.b").
void RegisterHelperBBindings();

}  // namespace VelHelper
