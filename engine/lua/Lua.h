// The Lua binding layer in one include. See engine/lua/README.md.
#pragma once
#include "engine/lua/Binders.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/FileLoader.h"
#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaLooper.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/MathBindings.h"
#include "engine/lua/NativeModules.h"
