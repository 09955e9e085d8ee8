#pragma once
// The feedback screen: the player's suggestion goes out as a prepared e-mail through
// a mailto link that the platform opens.

#include "engine/controller.h"
#include "engine/widgets/label.h"

#include <string>

namespace quizdor {

class feedback : public eng::Controller {
  public:
    feedback();
    void Update() override;

    void OnBackPressed();
    void SendFeedback();

    // The link for a suggestion: recipient, the fixed subject, the body percent-encoded.
    static std::string MailLink(const std::string& recipient, const std::string& suggestion);

  private:
    eng::Lookup<eng::Label> labelSugestie_{this, "Label_sugestie"};
};

}  // namespace quizdor
