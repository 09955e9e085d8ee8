#include "shell/overlay.h"

#include "core/constants.h"
#include "core/media_player.h"
#include "engine/engine.h"
#include "shell/analytics_session.h"

namespace quizdor {
namespace {

constexpr const char* kBusyProbe = "overlay popups";

template <typename T>
eng::Ref<T> FindIn(eng::Object* root, const char* name) {
    eng::Object* o = root ? root->FindChild(name) : nullptr;
    return eng::Ref<T>(o ? o->Get<T>() : nullptr);
}

}  // namespace

Overlay::Overlay() {
    Bind("ShowMessage", [this] { ShowMessage(""); });
    Bind("HideMessage", [this] { HideMessage(); });
    Bind("ShowLoading", [this] { ShowLoading(std::nullopt); });
    Bind("HideLoading", [this] { HideLoading(); });
}

std::vector<eng::Requirement> Overlay::Requires() const {
    auto r = Controller::Requires();
    r.insert(r.end(), {{"backgroundTweenAlpha", "tween_alpha"},
                       {"fadeOutTweenAlpha", "tween_alpha"},
                       {"messageTweenScale", "tween_scale"},
                       {"loadingTweenScale", "tween_scale"},
                       {"messageLabel", "label"},
                       {"loadingMessageLabel", "label"}});
    return r;
}

void Overlay::Lookup() {
    // Looked up inside its own object: a later screen's copy must not be found instead.
    eng::Object* root = object();
    backgroundTweenAlpha = FindIn<eng::AlphaTween>(root, "backgroundTweenAlpha");
    fadeOutTweenAlpha = FindIn<eng::AlphaTween>(root, "fadeOutTweenAlpha");
    messageTweenScale = FindIn<eng::ScaleTween>(root, "messageTweenScale");
    loadingTweenScale = FindIn<eng::ScaleTween>(root, "loadingTweenScale");
    messageLabel = FindIn<eng::Label>(root, "messageLabel");
    loadingMessageLabel = FindIn<eng::Label>(root, "loadingMessageLabel");
}

void Overlay::Awake() {
    if (!Register(this)) return;  // a copy: its object is already going
    Lookup();
    listener_ = engine().scenes().AddLoadedListener(
        [this](const std::string& scene) { OnLevelFinishedLoading(scene); });
    // A popup still growing or folding holds the input: the automation's `settle` waits
    // for it, so the script's next tap reaches the screen.
    engine().services().AddBusyProbe(kBusyProbe, [self = eng::Ref<Overlay>(this)] {
        if (!self) return false;
        for (const eng::Tween* t :
             {static_cast<const eng::Tween*>(self->backgroundTweenAlpha.get()),
              static_cast<const eng::Tween*>(self->fadeOutTweenAlpha.get()),
              static_cast<const eng::Tween*>(self->messageTweenScale.get()),
              static_cast<const eng::Tween*>(self->loadingTweenScale.get())})
            if (t && t->playing()) return true;
        return false;
    });
}

void Overlay::Start() {}

void Overlay::OnDestroy() {
    if (listener_) {
        engine().scenes().RemoveLoadedListener(listener_);
        engine().services().RemoveBusyProbe(kBusyProbe);
    }
    listener_ = 0;
}

void Overlay::ShowMessage(const std::string& message) {
    if (messageLabel) messageLabel->text = message;
    if (backgroundTweenAlpha) backgroundTweenAlpha->PlayForward();
    if (messageTweenScale) messageTweenScale->PlayForward();
}

void Overlay::HideMessage() {
    if (backgroundTweenAlpha) backgroundTweenAlpha->PlayReverse();
    if (messageTweenScale) messageTweenScale->PlayReverse();
}

void Overlay::ShowLoading(const std::optional<std::string>& message) {
    std::string text =
        message ? *message : engine().localisation().Get(Constants::LOCALIZE_LOADING_PLEASE_WAIT);
    if (loadingMessageLabel) loadingMessageLabel->text = text;
    if (backgroundTweenAlpha) backgroundTweenAlpha->PlayForward();
    if (loadingTweenScale) loadingTweenScale->PlayForward();
}

void Overlay::HideLoading() {
    if (backgroundTweenAlpha) backgroundTweenAlpha->PlayReverse();
    if (loadingTweenScale) loadingTweenScale->PlayReverse();
}

void Overlay::LoadScene(const std::string& sceneName) {
    // Straight to the analytics service: sent in debug builds too.
    engine().services().LogAnalyticsEvent("LoadScene", sceneName, "click");
    StartSequence(LoadSceneAsync(sceneName));
}

eng::Sequence Overlay::LoadSceneAsync(std::string sceneName) {
    float wait = 0;
    if (fadeOutTweenAlpha) {
        fadeOutTweenAlpha->PlayForward();
        wait = fadeOutTweenAlpha->duration;
    }
    co_await eng::Wait{wait};
    engine().scenes().Load(sceneName);
}

void Overlay::OnLevelFinishedLoading(const std::string& scene) {
    AnalyticsSession::Instance(engine()).LogEvent("SceneLoaded", scene,
                                                  std::string("OnLevelWasLoaded"));
    if (scene == Constants::SCENE_GAME)
        MediaPlayer::Instance(engine()).LowerMusicVolume();
    else
        MediaPlayer::Instance(engine()).IncreaseMusicVolume();
    if (fadeOutTweenAlpha) fadeOutTweenAlpha->PlayReverse();
}

}  // namespace quizdor
