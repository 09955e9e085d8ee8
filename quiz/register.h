#pragma once

namespace quizdor {
// Registers the game's controller classes with the engine's scene loader.
void RegisterControllers();
}  // namespace quizdor
