#pragma once
// The composition root of the game: every subsystem registers its own screens'
// controllers; this is the one place that knows them all.

namespace quizdor::eng {
class Engine;
}

namespace quizdor {
// Registers the controller classes of every subsystem (and net's house-ad card) with the
// engine's scene loader, and applies the stored presentation settings on every screen.
void RegisterControllers(eng::Engine& engine);
}  // namespace quizdor
