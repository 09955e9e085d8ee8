#pragma once
// The quiz round "joc": builds a pool from the chosen categories, draws questions at
// random, takes a letter and a final answer (or the countdown forces it), scores
// neurons, reveals the right answer, runs the streak and the achievement rules, and
// goes on until the pool is used up. Lifelines: fifty-fifty and pass.
//
// One class in five files: joc.cpp (the question cycle), joc_countdown.cpp (the
// countdown and the lifelines), joc_streak.cpp (the streak and its bonuses),
// joc_achievements.cpp (testing the achievement rules) and joc_feedback.cpp (on the
// reveal: the explanation, the report card, and the answer's analytics event).

#include "bank/categories.h"
#include "core/question.h"
#include "engine/audio.h"
#include "engine/controller.h"
#include "engine/widgets/button.h"
#include "engine/widgets/label.h"
#include "engine/widgets/particles.h"
#include "engine/widgets/sprite.h"
#include "engine/widgets/tween.h"
#include "shell/report_card.h"

#include <array>
#include <string>
#include <vector>

namespace quizdor {

class joc : public eng::Controller {
  public:
    joc();
    void Start() override;
    void Update() override;

    void selectA() { Select("A"); }
    void selectB() { Select("B"); }
    void selectC() { Select("C"); }
    void selectD() { Select("D"); }
    void OnFinalAsnwerClick();
    void OnBackPressed();
    void click();
    void OnFiftyButtonClick();
    void OnPassButtonClick();
    void pune_intrebarea();
    // On the reveal: the report card for the question being revealed, and its
    // explanation on demand ("De ce?"); the explanation's own close button.
    void OpenReport();
    void OnDeCeClick();
    void CloseExplanation();
    bool explanationOpen() const { return explanationOpen_; }
    // The question on the board; null before the first draw and once the pool is empty.
    const QuestionRef& current() const { return current_; }

    // Countdown length and per-second bar step for a question text (of `units` UTF-16 code units).
    static int CountdownSeconds(const std::string& questionText);
    static float BarStep(const std::string& questionText);

    static constexpr const char* kPoolEmptyMessage =
        "Ai epuizat toate intrebările! Impresionant!\nVrei sa contribui?\nAdaugă întrebări!";

    // Round category indices (bank/categories.h) chosen for this round; "CATEG" values
    // are such indices.
    std::vector<int> categorii_alese;
    std::string intrebare, raspunsa, raspunsb, raspunsc, raspunsd, raspunscorect, categorie;
    std::string selectat = "F";
    int timp = 0;
    int neuroni = 0;
    int consecutive = 0;
    int raspunse = 0;
    bool fiftyUsed = false, passUsed = false;
    QuestionList questions;

  private:
    void Select(const char* letter);
    eng::Sequence Animation();
    eng::Sequence AnimateCorrectAnswer(eng::Ref<eng::Sprite> correctAnswer);
    eng::Sequence Consecutive(int nr);
    // Bonus neurons and their message at streaks of 3, 6 and 10.
    void StreakBonuses();
    void secundar();
    void fapta(std::string msg);
    void verifica_fapte();
    void ShowAnswers();
    // joc_feedback.cpp
    void ShowRevealTools(bool on);
    // 50:50, Pas and "Răspuns final" take presses (and look it) or not.
    void SetLifelinesAndFinal(bool on);
    bool ExplanationAvailable(const QuestionRef& q) const;
    void ShowExplanation();
    void LogAnswer(bool right, bool passed);
    bool Quarantined(const Question& q) const;
    eng::Sprite* Highlight(char letter) const;
    eng::Button* AnswerButton(char letter) const;
    eng::ScaleTween* AnswerTween(char letter) const;

    template <typename T>
    using Lookup = eng::Lookup<T>;
    Lookup<eng::Button> Pass{this, "Sprite_pass"}, Fifty{this, "Sprite_fifty"}, A{this, "A"},
        B{this, "B"}, C{this, "C"}, D{this, "D"}, Final{this, "SpriteRaspunsFinal"};
    Lookup<eng::Sprite> SpriteTimp{this, "Sprite_timp"}, timeTrack_{this, "TimeTrack"},
        A2{this, "A2"}, B2{this, "B2"}, C2{this, "C2"}, D2{this, "D2"},
        consecutiveFill_{this, "SpriteConsecutive"};
    Lookup<eng::AlphaTween> AlphaMsg{this, "SpriteMsg"};
    Lookup<eng::Label> labelA{this, "labelA"}, labelB{this, "labelB"}, labelC{this, "labelC"},
        labelD{this, "labelD"}, labelEnunt{this, "labelEnunt"},
        labelCategory{this, "labelCategory"}, labelNeuron{this, "labelNeuron"},
        labelTime{this, "labelTime"}, labelConsecutive{this, "labelConsecutive"},
        labelMsg{this, "labelMsg"}, fiftyUsedMark_{this, "FiftyUsedMark"},
        passUsedMark_{this, "PassUsedMark"}, timeOffLabel_{this, "TimeOffLabel"};
    Lookup<eng::ScaleTween> enuntTween_{this, "labelEnunt"}, answerATweenScale{this, "A"},
        answerBTweenScale{this, "B"}, answerCTweenScale{this, "C"}, answerDTweenScale{this, "D"},
        passTweenScale{this, "Sprite_pass"}, fiftyTweenScale{this, "Sprite_fifty"},
        consecutiveTween_{this, "SpriteConsecutive"};
    Lookup<eng::ParticleBurst> consecutiveBurst_{this, "ParticleConsecutive"};
    eng::Ref<eng::AudioSource> ownAudio_;
    eng::AudioClip sunet_corect, sunet_gresit, sunet_tick, sunet_buton, sunet_msg,
        sound_consecutive, sound_intro;
    // The current answer was forced by the countdown (for "Speranța moare ultima").
    bool answerForced_ = false;

    Lookup<eng::Button> reportButton_{this, "reportButton"}, deCe_{this, "DeCe"},
        closeExplanation_{this, "CloseExplanation"};
    Lookup<eng::Sprite> explanationPanel_{this, "ExplanationPanel"};
    Lookup<eng::Label> explanationLabel_{this, "explanationLabel"};
    Lookup<ReportCard> reportCard_{this, "ReportPanel"};
    QuestionRef current_;   // on the board
    QuestionRef revealed_;  // the one the reveal is about
    double shownAt_ = 0;    // game time at which the current question's answers came into view
    bool fiftyThisQuestion_ = false;
    bool explanationOpen_ = false;
    // The reveal's marks: ✓ and green on the right answers, ✗ and red on a wrong pick,
    // so the outcome never rests on colour alone; Clear puts the answers back.
    void MarkReveal(const std::string& correct, const std::string& picked);
    void ClearReveal();
};

// Length in UTF-16 code units of UTF-8 text (a malformed byte counts as one unit).
size_t Utf16Length(const std::string& utf8);
std::string Trim(const std::string& s);
// Whether an answer line ("A", "BD", ...) names the letter.
bool NamesLetter(const std::string& line, const std::string& letter);

}  // namespace quizdor
