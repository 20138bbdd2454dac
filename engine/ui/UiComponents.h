// Registers the interface components with the component factory, so templates can carry them
// (fields by their member names) and object copies keep them. Call once at start-up; calling
// again replaces the entries.
#pragma once

namespace engine::ui {

void RegisterUiComponents();

}  // namespace engine::ui
