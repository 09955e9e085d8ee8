#include "shell/report_card.h"

#include "core/media_player.h"
#include "engine/engine.h"
#include "engine/log.h"

#include <utf8.h>

namespace quizdor {

ReportCard::ReportCard() {
    for (int i = 0; i < kReasonCount; ++i)
        Bind("ChooseReason" + std::to_string(i), [this, i] { ChooseReason(i); });
    Bind("SendReport", [this] { SendReport(); });
    Bind("CancelReport", [this] { CancelReport(); });
    Bind("CloseReport", [this] { CancelReport(); });
}

void ReportCard::Open(const std::string& questionId) {
    if (open_ || questionId.empty()) return;
    object()->SetActive(true);
    // The card's object starts inactive, so its Start (which finds the lookups) has not
    // run yet on the first opening.
    ResolveLookups();
    open_ = true;
    questionId_ = questionId;
    reason_ = -1;
    mailbox_.reset();
    for (auto& r : reasons_) r->SetIsOnWithoutNotify(false);
    text_->SetText("");
    send_->isEnabled = false;
    ShowFace(true);
    engine().SetTimeScale(0);
}

void ReportCard::ShowFace(bool form) {
    if (eng::Object* o = object()->FindChild("ReportForm")) o->SetActive(form);
    if (eng::Object* o = object()->FindChild("ReportResult")) o->SetActive(!form);
}

void ReportCard::ChooseReason(int reason) {
    MediaPlayer::Instance(engine()).Click();
    reason_ = reason;
    // One reason at a time: pressing the chosen one again keeps it chosen.
    for (int i = 0; i < kReasonCount; ++i) reasons_[i]->SetIsOnWithoutNotify(i == reason);
    send_->isEnabled = true;
}

void ReportCard::SendReport() {
    if (!open_ || reason_ < 0 || mailbox_) return;
    MediaPlayer::Instance(engine()).Click();
    if (engine().focused() == text_.get()) engine().Focus(nullptr);
    std::string text = text_->Text();
    auto* outbox = engine().Provided<net::ReportOutbox>();
    if (!outbox) {
        eng::log::Error("report: no report outbox is installed; the report on {} is lost",
                        questionId_);
        ShowResult("Raportul nu a putut fi salvat.");
        return;
    }
    auto mailbox = std::make_shared<Mailbox>();
    mailbox_ = mailbox;
    ShowResult("Se trimite…");
    close_->isEnabled = false;
    outbox->Submit({questionId_, reason_, std::move(text)}, [mailbox](net::ReportOutcome o) {
        std::lock_guard lock(mailbox->mutex);
        mailbox->outcome = std::move(o);
    });
}

void ReportCard::ShowResult(const std::string& message) {
    ShowFace(false);
    message_->text = message;
    close_->isEnabled = true;
}

void ReportCard::Update() {
    if (!open_) return;
    // The counter is always on view, not only while the field is focused.
    const std::string typed = text_->Text();
    counter_->text = std::to_string(utf8::unchecked::distance(typed.begin(), typed.end())) + "/" +
                     std::to_string(kMaxTextLength);
    if (!mailbox_) return;
    std::optional<net::ReportOutcome> outcome;
    {
        std::lock_guard lock(mailbox_->mutex);
        outcome = std::exchange(mailbox_->outcome, std::nullopt);
    }
    if (!outcome) return;
    switch (outcome->kind) {
        case net::ReportOutcome::Kind::sent:
            ShowResult(kThanks);
            break;
        case net::ReportOutcome::Kind::waiting:
            ShowResult(std::string(kThanks) + "\n" + kWillSendLater);
            break;
        case net::ReportOutcome::Kind::postponed:
            ShowResult(outcome->message + "\n" + kKeptForLater);
            break;
        case net::ReportOutcome::Kind::refused:
            ShowResult(outcome->message.empty() ? "Raportul nu a fost primit." : outcome->message);
            break;
    }
}

bool ReportCard::OnBack() {
    CancelReport();
    return true;
}

void ReportCard::CancelReport() {
    if (!open_) return;
    MediaPlayer::Instance(engine()).Click();
    Close();
}

void ReportCard::Close() {
    if (engine().focused() == text_.get()) engine().Focus(nullptr);
    open_ = false;
    mailbox_.reset();  // a report on its way still goes; only its outcome is not shown
    object()->SetActive(false);
    engine().SetTimeScale(1);
}

void ReportCard::OnDestroy() {
    if (open_ && world()) engine().SetTimeScale(1);
}

}  // namespace quizdor
