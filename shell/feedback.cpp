#include "shell/feedback.h"

#include "core/constants.h"
#include "core/media_player.h"
#include "core/settings.h"
#include "engine/engine.h"
#include "engine/widgets/label.h"
#include "net/http_client.h"

namespace quizdor {

feedback::feedback() {
    Bind("OnBackPressed", [this] { OnBackPressed(); });
    Bind("SendFeedback", [this] { SendFeedback(); });
}

void feedback::Update() {
    if (engine().input().BackPressed()) OnBackPressed();
}

void feedback::OnBackPressed() {
    MediaPlayer::Instance(engine()).Click();
    engine().scenes().Load(Constants::SCENE_MENU);
}

std::string feedback::MailLink(const std::string& recipient, const std::string& suggestion) {
    return "mailto:" + recipient +
           "?subject=FeedbackQuizdor?&body=" + net::PercentEncode(suggestion);
}

void feedback::SendFeedback() {
    MediaPlayer::Instance(engine()).Click();
    // A label still showing its placeholder holds no suggestion.
    std::string text = labelSugestie_->ShowsPlaceholder() ? std::string() : labelSugestie_->text;
    engine().services().OpenURL(MailLink(Settings(engine()).feedbackAddress, text));
}

}  // namespace quizdor
