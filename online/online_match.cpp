// The live match on the "OnlineGame" screen: the question and its answers in the
// round's look, the per-question countdown from the server's deadline, the reveal and
// the results. Everything shown follows from the latest node, so a screen opened in the
// middle of a match shows it where it stands.
#include "core/constants.h"
#include "core/pref_utils.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "online/cloud_services.h"
#include "online/online_game.h"
#include "online/refusals.h"
#include "shell/overlay.h"

#include <algorithm>
#include <chrono>

namespace quizdor {

namespace {
double MonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const eng::Color kChosen{0.96f, 0.72f, 0.24f, 1};  // the round's gold
const eng::Color kRight{0.18f, 0.68f, 0.42f, 1};
const eng::Color kWrong{0.85f, 0.33f, 0.31f, 1};
// The reveal's marks, so the colour is never the only sign: ✓ on the right answer, ✗ on
// the player's wrong pick, dark on a white disc.
const eng::Color kRightMark{0.118f, 0.490f, 0.290f, 1};
const eng::Color kWrongMark{0.690f, 0.165f, 0.165f, 1};

// Sets (or, with an empty text, clears) the ✓/✗ of one answer.
void SetMark(eng::Object* answer, char letter, const char* text, const eng::Color& color) {
    if (!answer) return;
    eng::Object* mark = answer->FindChild(std::string("Mark") + letter);
    if (!mark) return;
    if (auto* label = mark->Get<eng::Label>()) {
        label->text = text;
        label->color = color;
    }
    if (auto* disc = mark->Get<eng::Sprite>())
        disc->color = eng::Color{}.WithAlpha(*text ? 1.f : 0.f);
}
constexpr double kResultsDelaySeconds = 3;  // the last reveal shows this long first

// The bank's rule: a letter is right when the correct-answer line names it.
bool Names(const std::optional<std::string>& line, char letter) {
    return line && line->find(letter) != std::string::npos;
}
}  // namespace

void OnlineGame::ShowMatch(const net::Value::Table& snapshot) {
    match_ = MatchState::Read(snapshot);
    if (matchBoard_) matchBoard_->object()->SetActive(match_.running && !resultsShown_);
    if (!match_.running) return;
    if (match_.current != shownQuestion_) ShowQuestion();
    if (!match_.open) {
        ShowReveal();
    } else if (auto me = match_.players.find(PrefUtils::GetDeviceId(engine()));
               me != match_.players.end() && me->second.answered && sentFor_ != match_.current) {
        // Back on the screen after answering: the answer stands, the clock stays stopped.
        sentFor_ = match_.current;
        runCountdown = false;
        LockAnswers(true);
    }
    ShowProgress();
    if (match_.ended && !resultsShown_) {
        resultsShown_ = true;
        StartSequence(ResultsAfterReveal());
    }
}

void OnlineGame::ShowProgress() {
    if (!matchStatusLabel_ || DeviceMustReregister(engine()) || !match_.running) return;
    std::string text = "Întrebarea " + std::to_string(match_.current + 1) + " din " +
                       std::to_string(match_.questionCount);
    if (answerSent() && match_.open) text += " · răspuns trimis";
    matchStatusLabel_->text = text;
}

void OnlineGame::ShowQuestion() {
    HideRevealTools();
    shownQuestion_ = match_.current;
    revealShown_ = false;
    chosen_.clear();
    transient_.clear();  // a refusal belongs to the question it was about
    const eng::Lookup<eng::Label>* texts[] = {&labelA, &labelB, &labelC, &labelD};
    const eng::Lookup<eng::Label>* marks[] = {&marksA_, &marksB_, &marksC_, &marksD_};
    const eng::Lookup<eng::Sprite>* lights[] = {&highlightA_, &highlightB_, &highlightC_,
                                                &highlightD_};
    if (labelEnunt && match_.question) labelEnunt->text = match_.question->text;
    for (int i = 0; i < 4; ++i) {
        if (*texts[i] && match_.question) (*texts[i])->text = match_.question->answers[i];
        if (*marks[i]) (*marks[i])->text.clear();
        SetMark(object(), static_cast<char>('A' + i), "", kRightMark);
        if (*lights[i]) {
            (*lights[i])->alpha = 0;
            (*lights[i])->color = kChosen;
        }
    }
    LockAnswers(!match_.open);
    runCountdown = match_.open;
    if (match_.open && drawn_.size() < 1000) {
        drawn_.push_back({match_.current, match_.openedAt, localMs_()});
        if (logTimes_)
            eng::log::Info("match: question {} opened at {} drawn at {}", match_.current,
                           match_.openedAt, drawn_.back().drawnAt);
    }
    // Its own full time from its first frame, not what the last question left.
    shownSeconds_ = -1;
    FollowServerClock();
}

void OnlineGame::FollowServerClock() {
    if (!match_.running)
        return;  // a match not yet running leaves the label to the StartCountdown sequence
    int shown = -1;
    if (match_.open && !resultsShown_) {
        const std::int64_t left = match_.deadline - ServerNowMs();
        shown = SecondsShown(left, match_.QuestionMs());
        if (left <= 0 && sentFor_ != match_.current && runCountdown) {
            // Time is up: the server closes the question on its own; nothing is sent,
            // and a letter picked but not confirmed is not taken, which the player reads.
            runCountdown = false;
            LockAnswers(true);
            ShowTransient(kTimeIsUp);
        }
    }
    roundSeconds = std::max(shown, 0);
    if (shown == shownSeconds_) return;
    shownSeconds_ = shown;
    if (countdownUILabel) countdownUILabel->text = shown < 0 ? "" : std::to_string(shown);
    if (shown >= 0 && turns_.size() < 20000) {
        turns_.push_back({match_.current, shown, localMs_(), match_.deadline});
        if (logTimes_)
            eng::log::Info("match: question {} shows {} at wall {} (deadline {}, offset {})",
                           match_.current, shown, turns_.back().wallMs, match_.deadline,
                           serverClock_.OffsetMs());
    }
}

eng::Sequence OnlineGame::SampleServerClock() {
    // A few quick samples to start from, then one now and then, so that the estimate
    // keeps the fastest exchange and follows a drifting clock.
    for (int n = 0;; ++n) {
        if (net::CloudClient* cloud = engine().Provided<net::CloudClient>()) {
            cloud->SampleClock(
                [to = eng::MainThreadTarget(*this)](std::optional<net::ClockSample> sample) {
                    if (!sample) return;
                    to.Post([s = *sample](OnlineGame& game) {
                        game.serverClock_.AddSample(s.sentMs, s.serverMs, s.receivedMs);
                    });
                });
        }
        co_await eng::Wait{n < 5 ? 0.2 : 10.0};
    }
}

void OnlineGame::ShowTransient(const std::string& text, double seconds) {
    transient_ = text;
    transientUntil_ = engine().clock().now() + seconds;
    RefreshAlert();
}

void OnlineGame::RefreshAlert() {
    const double now = MonotonicSeconds();
    if (listening_ && listener_.Connected()) streamSeenAt_ = now;
    std::string text;
    // The other player away for more than 5 s, by the server's clock, while it matters.
    bool opponentAway = false;
    if (match_.running && !match_.ended && !gameGone_) {
        const std::string me = PrefUtils::GetDeviceId(engine());
        const std::int64_t serverNow = ServerNowMs();
        for (const auto& [id, p] : match_.players)
            if (id != me && !p.connected && serverNow - p.disconnectedAt > 5000)
                opponentAway = true;
    }
    if (opponentAwayShown_ && !opponentAway && !gameGone_ && !match_.ended) {
        transient_ = kOpponentBack;
        transientUntil_ = engine().clock().now() + 3;
    }
    opponentAwayShown_ = opponentAway;
    if (gameGone_) {
        text = kGameGone;
    } else if (listening_ && now - streamSeenAt_ > 2.0) {
        text = kConnectionLost;
    } else if (opponentAway) {
        text = kOpponentLeft;
    } else if (!transient_.empty() && engine().clock().now() < transientUntil_) {
        text = transient_;
    }
    if (text == alertShown_) return;
    alertShown_ = text;
    if (alertLabel_) alertLabel_->text = text;
    if (alertBanner_) alertBanner_->object()->SetActive(!text.empty());
}

void OnlineGame::OnAnswerRefused(std::int32_t question, const net::CallOutcome& outcome) {
    eng::log::Warn("the answer was not taken: {}", outcome.error);
    if (!match_.running || question != match_.current) return;
    // Not taken: it must not read as sent.
    if (sentFor_ == question) sentFor_ = -1;
    ShowProgress();
    if (IsLateAnswer(outcome)) {
        chosen_.clear();
        const eng::Lookup<eng::Sprite>* lights[] = {&highlightA_, &highlightB_, &highlightC_,
                                                    &highlightD_};
        if (match_.open)
            for (auto* l : lights)
                if (*l) (*l)->alpha = 0;
    } else if (match_.open && ServerNowMs() < match_.deadline) {
        LockAnswers(false);  // still open here: the player may try again
        runCountdown = true;
    }
    ShowTransient(RefusalText(outcome));
}

eng::Sequence OnlineGame::BackToLobbyAfterGone() {
    co_await eng::Wait{2.0};
    Overlay::Instance(engine()).ShowMessage(kGameGone);
    engine().scenes().Load(Constants::SCENE_LOBBY);
}

void OnlineGame::ShowReveal() {
    if (revealShown_) return;
    revealShown_ = true;
    runCountdown = false;
    // The answers stay readable for the reveal (they take no input while it shows).
    LockAnswers(false);
    if (finalAnswer_) finalAnswer_->isEnabled = false;
    const eng::Lookup<eng::Label>* marks[] = {&marksA_, &marksB_, &marksC_, &marksD_};
    const eng::Lookup<eng::Sprite>* lights[] = {&highlightA_, &highlightB_, &highlightC_,
                                                &highlightD_};
    const std::optional<std::string> correct =
        match_.question ? match_.question->correctAnswer : std::nullopt;
    const std::string me = PrefUtils::GetDeviceId(engine());
    std::optional<std::string> mine;
    if (auto it = match_.players.find(me); it != match_.players.end()) mine = it->second.letter;
    for (int i = 0; i < 4; ++i) {
        const char letter = static_cast<char>('A' + i);
        std::string who;
        for (const auto& [id, p] : match_.players)
            if (p.letter && p.letter->size() == 1 && (*p.letter)[0] == letter)
                who += (who.empty() ? "" : ", ") + (p.name.empty() ? id : p.name);
        if (*marks[i]) (*marks[i])->text = who;
        const bool right = Names(correct, letter);
        const bool wrongPick = !right && mine && mine->size() == 1 && (*mine)[0] == letter;
        SetMark(object(), letter,
                right       ? "✓"
                : wrongPick ? "✗"
                            : "",
                right ? kRightMark : kWrongMark);
        if (!*lights[i]) continue;
        if (right) {
            (*lights[i])->color = kRight;
            (*lights[i])->alpha = 1;
        } else if (wrongPick) {
            (*lights[i])->color = kWrong;
            (*lights[i])->alpha = 1;
        } else {
            (*lights[i])->alpha = 0;
        }
    }
    // No answer (the time ran out) counts as a wrong one.
    ShowRevealTools(!mine || mine->size() != 1 || !Names(correct, (*mine)[0]));
}

eng::Sequence OnlineGame::ResultsAfterReveal() {
    co_await eng::Wait{kResultsDelaySeconds};
    ShowResults();
}

void OnlineGame::ShowResults() {
    HideRevealTools();
    if (!resultsPanel_) return;
    // The results stand alone: no board under them, no count left over.
    if (matchBoard_) matchBoard_->object()->SetActive(false);
    FollowServerClock();
    resultsPanel_->object()->SetActive(true);
    const std::string me = PrefUtils::GetDeviceId(engine());
    if (labelWinner_) {
        if (!match_.winner) {
            labelWinner_->text = "Egalitate!";
        } else if (*match_.winner == me) {
            labelWinner_->text = "Ai câștigat!";
        } else {
            auto it = match_.players.find(*match_.winner);
            const std::string name = it == match_.players.end() || it->second.name.empty()
                                         ? *match_.winner
                                         : it->second.name;
            labelWinner_->text = "A câștigat " + name;
        }
    }
    if (labelScores_) {
        std::string lines;
        for (const auto& [id, p] : match_.players)
            lines += (lines.empty() ? "" : "\n") + (p.name.empty() ? id : p.name) + ": " +
                     std::to_string(p.score) + (p.score == 1 ? " punct" : " puncte");
        labelScores_->text = lines;
    }
}

void OnlineGame::LockAnswers(bool locked) {
    for (const eng::Lookup<eng::Button>* b :
         {&answerA, &answerB, &answerC, &answerD, &finalAnswer_})
        if (*b) (*b)->isEnabled = !locked;
}

void OnlineGame::Select(char letter) {
    if (!match_.running || !match_.open || sentFor_ == match_.current) return;
    chosen_ = std::string(1, letter);
    const eng::Lookup<eng::Sprite>* lights[] = {&highlightA_, &highlightB_, &highlightC_,
                                                &highlightD_};
    for (int i = 0; i < 4; ++i)
        if (*lights[i]) (*lights[i])->alpha = (i == letter - 'A') ? 1.f : 0.f;
}

void OnlineGame::OnFinalAnswerClick() {
    if (chosen_.empty() || !match_.running || !match_.open || sentFor_ == match_.current) return;
    if (ServerNowMs() >= match_.deadline) {
        // Past the server's deadline nothing would count: said so, and nothing sent.
        OnAnswerRefused(match_.current,
                        net::CallOutcome{false, std::nullopt, "the time for this question is over",
                                         "FAILED_PRECONDITION", 409});
        LockAnswers(true);
        runCountdown = false;
        return;
    }
    SendAnswer(chosen_, 0);
}

void OnlineGame::OnResultsBackClick() {
    engine().scenes().Load(Constants::SCENE_LOBBY);
}

net::Value OnlineGame::MatchJson() const {
    using net::Value;
    if (!match_.running) return nullptr;
    Value::Table players;
    for (const auto& [id, p] : match_.players)
        players[id] = Value::Table{{"name", p.name},
                                   {"score", p.score},
                                   {"letter", p.letter ? Value(*p.letter) : Value(nullptr)}};
    return Value::Table{{"current", match_.current},
                        {"count", match_.questionCount},
                        {"open", match_.open},
                        {"question", match_.question ? match_.question->text : ""},
                        {"chosen", chosen_},
                        {"answered", sentFor_ == match_.current},
                        {"players", std::move(players)},
                        {"ended", match_.ended},
                        {"winner", match_.winner ? Value(*match_.winner) : Value(nullptr)}};
}

}  // namespace quizdor
