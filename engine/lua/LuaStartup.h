// The binding layer's own start-up scripts (event tables, looper entry points, resumable
// functions). Run by LuaState::Start.
#pragma once

namespace engine::lua {
const char* StartupScript();
}
