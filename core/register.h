#pragma once

namespace quizdor::eng {
class SceneManager;
}

namespace quizdor {
// The persistent services' controllers: the audio player and the ad service, and the
// house ads' card.
void RegisterCoreControllers(eng::SceneManager& scenes);
}  // namespace quizdor
