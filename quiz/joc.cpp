#include "quiz/joc.h"

#include "core/ads.h"
#include "core/constants.h"
#include "core/media_player.h"
#include "core/pref_utils.h"
#include "core/session_data.h"
#include "core/statistics.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/widgets/particles.h"
#include "quiz/achievements.h"

#include <utf8.h>

#include <functional>
#include <utility>

namespace quizdor {
namespace {

const char* g_kTick = "secundar";
constexpr char kLetters[] = "ABCD";
// After answer i starts to shrink or grow, the next waits its tween's duration / this.
constexpr float kStagger[] = {10, 7, 4, 1};
// The highlight's colours: the player's choice, and the reveal's right and wrong.
// The marks are dark on a white disc; the high-contrast palette lists all five.
constexpr eng::Color kChoiceColor{0.961f, 0.722f, 0.239f, 1};  // #f5b83d
constexpr eng::Color kRightColor{0.2f, 0.769f, 0.478f, 1};     // #33c47a
constexpr eng::Color kWrongColor{0.878f, 0.376f, 0.361f, 1};   // #e0605c
constexpr eng::Color kRightMark{0.118f, 0.490f, 0.290f, 1};    // #1e7d4a
constexpr eng::Color kWrongMark{0.690f, 0.165f, 0.165f, 1};    // #b02a2a

}  // namespace

joc::joc() {
    Bind("selectA", [this] { selectA(); });
    Bind("selectB", [this] { selectB(); });
    Bind("selectC", [this] { selectC(); });
    Bind("selectD", [this] { selectD(); });
    Bind("OnFinalAsnwerClick", [this] { OnFinalAsnwerClick(); });
    Bind("OnBackPressed", [this] { OnBackPressed(); });
    Bind("click", [this] { click(); });
    Bind("OnFiftyButtonClick", [this] { OnFiftyButtonClick(); });
    Bind("OnPassButtonClick", [this] { OnPassButtonClick(); });
    Bind("OpenReport", [this] { OpenReport(); });
    Bind("OnDeCeClick", [this] { OnDeCeClick(); });
    Bind("CloseExplanation", [this] { CloseExplanation(); });
}

void joc::Start() {
    // 1. Chosen categories: the stored selection, or every category of the table.
    eng::PreferenceStore& prefs = engine().prefs();
    if (prefs.GetInt("NR", 0) != 0 && prefs.HasKey("NR")) {
        int n = prefs.GetInt("NR", 0);
        for (int i = 0; i < n; ++i) {
            int index = prefs.GetInt("CATEG" + std::to_string(i), 0);
            if (index < 0 || index >= kRoundCategoryCount) {
                eng::log::Warn("round: CATEG{} holds {}, not a category index; skipped", i, index);
                continue;
            }
            categorii_alese.push_back(index);
        }
    } else {
        for (int i = 0; i < kRoundCategoryCount; ++i) categorii_alese.push_back(i);
    }
    // 2. The pool, in bank order; the bank's own lists are never changed.
    // Questions the server has taken out of play stay out of the round.
    for (int index : categorii_alese) {
        const QuestionList& list =
            SessionData::Instance(engine()).GetQuestions(std::string(RoundCategoryAt(index).name));
        for (const QuestionRef& q : list)
            if (!Quarantined(*q)) questions.push_back(q);
    }
    // 3. Scene objects: the lookups are found already; the own output and clips.
    ownAudio_ = object()->Get<eng::AudioSource>();
    sunet_corect = Clip("sunet_corect");
    sunet_gresit = Clip("sunet_gresit");
    sunet_tick = Clip("sunet_tick");
    sunet_buton = Clip("sunet_buton");
    sunet_msg = Clip("sunet_msg");
    sound_consecutive = Clip("sound_consecutive");
    sound_intro = Clip("sound_intro");
    // 4. The neuron total.
    neuroni = PrefUtils::getNeurons(engine());
    labelNeuron->text = std::to_string(neuroni);
    // 5. Intro sound.
    if (prefs.GetInt("SUNETE", 1) == 1 && ownAudio_) ownAudio_->PlayOneShot(sound_intro);
    // Without the countdown the full bar would read as a clock that never moves.
    if (!PrefUtils::GetCounterTimeActive(engine())) {
        timeOffLabel_->object()->SetActive(true);
        SpriteTimp->alpha = 0.3f;
    }
    // 6. The first question.
    pune_intrebarea();
}

void joc::Update() {
    if (engine().input().BackPressed()) OnBackPressed();
    // A shrunk lifeline says why: used, and not given back yet.
    fiftyUsedMark_->object()->SetActive(fiftyTweenScale->direction() < 0);
    passUsedMark_->object()->SetActive(passTweenScale->direction() < 0);
}

void joc::ShowAnswers() {
    labelA->text = Trim(raspunsa);
    labelB->text = Trim(raspunsb);
    labelC->text = Trim(raspunsc);
    labelD->text = Trim(raspunsd);
    labelCategory->text = categorie;
}

void joc::pune_intrebarea() {
    // 1. Every tenth draw (counted from the last lifeline use) asks for an interstitial.
    ++raspunse;
    if (raspunse % 10 == 0) Ads::Instance(engine()).ShowInterstitial();
    // 2. The countdown bar starts full.
    SpriteTimp->SetFill(1);
    // A list that arrived after the pool was built still counts.
    std::erase_if(questions, [this](const QuestionRef& q) { return Quarantined(*q); });
    // 3. Pool used up: the closing message; nothing else changes.
    if (questions.empty()) {
        current_.reset();
        Fifty->isEnabled = false;
        Pass->isEnabled = false;
        labelEnunt->text = kPoolEmptyMessage;
        return;
    }
    // 4. Draw and take the question out of the pool.
    int i = eng::RandomRange(0, static_cast<int>(questions.size()));
    QuestionRef q = questions[static_cast<size_t>(i)];
    questions.erase(questions.begin() + i);
    current_ = q;
    shownAt_ = clock() ? clock()->now() : 0;
    fiftyThisQuestion_ = false;
    intrebare = q->questionText;
    raspunsa = q->answerA;
    raspunsb = q->answerB;
    raspunsc = q->answerC;
    raspunsd = q->answerD;
    raspunscorect = q->correctAnswer;
    categorie = q->categoryName;
    // 5. The question text pops in.
    enuntTween_->ResetToBeginning();
    enuntTween_->PlayForward();
    labelEnunt->text = Trim(intrebare);
    // 6. Answer and final-answer buttons live.
    for (char l : std::string("ABCD")) AnswerButton(l)->isEnabled = true;
    Final->isEnabled = true;
    // 7. Answers and category.
    ShowAnswers();
    // 8. The countdown.
    if (PrefUtils::GetCounterTimeActive(engine())) {
        timp = CountdownSeconds(intrebare);
        labelTime->text = std::to_string(timp);
        StartRepeating(g_kTick, 1, 1, [this] { secundar(); });
    }
    // 9. Lifelines live.
    Fifty->enabled = true;
    Pass->enabled = true;
}

void joc::Select(const char* letter) {
    MediaPlayer::Instance(engine()).PlaySound(sunet_buton);
    for (char l : std::string("ABCD")) Highlight(l)->alpha = (l == letter[0]) ? 1.f : 0.f;
    selectat = letter;
}

eng::Sprite* joc::Highlight(char letter) const {
    const Lookup<eng::Sprite>* highlights[] = {&A2, &B2, &C2, &D2};
    return highlights[letter - 'A']->operator->();
}

eng::Button* joc::AnswerButton(char letter) const {
    const Lookup<eng::Button>* buttons[] = {&A, &B, &C, &D};
    return buttons[letter - 'A']->operator->();
}

eng::ScaleTween* joc::AnswerTween(char letter) const {
    const Lookup<eng::ScaleTween>* tweens[] = {&answerATweenScale, &answerBTweenScale,
                                               &answerCTweenScale, &answerDTweenScale};
    return tweens[letter - 'A']->operator->();
}

void joc::OnFinalAsnwerClick() {
    // 1. No more choices for this question.
    for (char l : std::string("ABCD")) AnswerButton(l)->isEnabled = false;
    Final->isEnabled = false;
    // 2. The reveal's first steps run before the answer is scored.
    StartSequence(Animation());
    const int points = PrefUtils::GetCounterTimeActive(engine()) ? 2 : 1;
    const bool right = NamesLetter(raspunscorect, selectat);
    int round = -1;
    for (const Category& c : kCategories)
        if (c.name == categorie) round = c.round;
    stats::RecordAnswer(engine().prefs(), round, right, engine().clock().now() - shownAt_);
    LogAnswer(right, false);
    // A wrong answer brings the explanation up at once; a right one goes on unslowed.
    if (!right && ExplanationAvailable(revealed_)) ShowExplanation();
    if (right) {
        MediaPlayer::Instance(engine()).PlaySound(sunet_corect);
        neuroni += points;
        labelNeuron->text = std::to_string(neuroni);
        // Streak step: the bonus joins the stored total; the label catches up later.
        StartSequence(Consecutive(1));
        StreakBonuses();
        PrefUtils::setNeurons(engine(), neuroni);
    } else {
        MediaPlayer::Instance(engine()).PlaySound(sunet_gresit);
        if (PrefUtils::GetVibrationsActive(engine())) engine().services().Vibrate();
        neuroni -= points;
        labelNeuron->text = std::to_string(neuroni);
        PrefUtils::setNeurons(engine(), neuroni);
        StartSequence(Consecutive(0));
    }
}

eng::Sequence joc::Animation() {
    // 1. Lifelines off; the countdown stops.
    Pass->enabled = false;
    Fifty->enabled = false;
    if (PrefUtils::GetCounterTimeActive(engine())) CancelRepeating(g_kTick);
    // The reveal's tools: "Raportează" and "De ce?" for the question being revealed.
    revealed_ = current_;
    ShowRevealTools(true);
    // 2. Blink every right letter, A to D.
    const std::string correct = raspunscorect;
    MarkReveal(correct, selectat);
    for (char l : std::string("ABCD")) {
        if (!NamesLetter(correct, std::string(1, l))) continue;
        eng::SeqHandle blink = StartSequence(AnimateCorrectAnswer(Highlight(l)));
        co_await eng::WaitFor{blink};
    }
    // An explanation on view holds the reveal, the right answer lit, until it is closed.
    if (explanationOpen_) {
        for (char l : std::string("ABCD"))
            if (NamesLetter(correct, std::string(1, l))) Highlight(l)->alpha = 1;
        co_await eng::WaitUntil{[this] { return !explanationOpen_; }};
    }
    // 3-6. The answers shrink away one after another.
    for (int i = 0; i < 4; ++i) {
        AnswerTween(kLetters[i])->PlayReverse();
        co_await eng::Wait{AnswerTween(kLetters[i])->duration / kStagger[i]};
    }
    // "De ce?" pressed while the answers folded away.
    co_await eng::WaitUntil{[this] { return !explanationOpen_; }};
    ShowRevealTools(false);
    // 7. Highlights off.
    for (char l : std::string("ABCD")) Highlight(l)->alpha = 0;
    ClearReveal();
    // 8. Achievements (ends by saving and clearing the choice).
    verifica_fapte();
    // 9. The next question is live while its answers are still hidden.
    pune_intrebarea();
    // Until the answers are back in view, the controls that act on them look disabled and
    // take nothing (a 50:50 on answers nobody can see would seem ignored).
    const bool drawn = current_ != nullptr;
    if (drawn) SetLifelinesAndFinal(false);
    // 10-12. The answers grow back.
    co_await eng::Wait{1.3};
    ShowAnswers();
    // The time to answer runs from here, when the answers come back into view.
    shownAt_ = clock()->now();
    for (int i = 0; i < 4; ++i) {
        AnswerTween(kLetters[i])->PlayForward();
        if (i < 3) co_await eng::Wait{AnswerTween(kLetters[i])->duration / kStagger[i]};
    }
    if (drawn) SetLifelinesAndFinal(true);
}

void joc::SetLifelinesAndFinal(bool on) {
    Fifty->isEnabled = on;
    Pass->isEnabled = on;
    Final->isEnabled = on;
}

void joc::MarkReveal(const std::string& correct, const std::string& picked) {
    for (char l : std::string("ABCD")) {
        const bool right = NamesLetter(correct, std::string(1, l));
        const bool wrongPick = !right && picked == std::string(1, l);
        if (eng::Object* mark = object()->FindChild(std::string("Mark") + l))
            if (auto* text = mark->Get<eng::Label>()) {
                text->text = right ? "✓" : wrongPick ? "✗" : "";
                text->color = right ? kRightMark : kWrongMark;
                if (auto* disc = mark->Get<eng::Sprite>())
                    disc->color = eng::Color{}.WithAlpha(right || wrongPick ? 1.f : 0.f);
            }
        if (right) Highlight(l)->color = kRightColor;
        if (wrongPick) {
            Highlight(l)->color = kWrongColor;
            Highlight(l)->alpha = 1;
        }
    }
}

void joc::ClearReveal() {
    for (char l : std::string("ABCD")) {
        if (eng::Object* mark = object()->FindChild(std::string("Mark") + l))
            if (auto* text = mark->Get<eng::Label>()) text->text.clear();
        if (eng::Object* mark = object()->FindChild(std::string("Mark") + l))
            if (auto* disc = mark->Get<eng::Sprite>()) disc->color = eng::Color{}.WithAlpha(0);
        Highlight(l)->color = kChoiceColor;
    }
}

eng::Sequence joc::AnimateCorrectAnswer(eng::Ref<eng::Sprite> correctAnswer) {
    // With reduced motion the right answer stays lit for the blink's whole time.
    const bool steady = engine().presentation().reducedMotion;
    constexpr float kBlink[] = {0, 1, 0, 1, 0, 1, 0}, kSteady[] = {1, 1, 1, 1, 1, 1, 0};
    for (float a : steady ? kSteady : kBlink) {
        if (!correctAnswer) co_return;
        correctAnswer->alpha = a;
        co_await eng::Wait{0.25};
    }
}

void joc::OnBackPressed() {
    MediaPlayer::Instance(engine()).Click();
    engine().scenes().Load(Constants::SCENE_MENU);
}

void joc::click() {
    MediaPlayer::Instance(engine()).Click();
}

size_t Utf16Length(const std::string& s) {
    size_t units = 0;
    for (auto it = s.begin(); it != s.end();) {
        const auto start = it;
        try {
            units += utf8::next(it, s.end()) > 0xFFFF ? 2 : 1;  // outside the BMP: a pair
        } catch (const utf8::exception&) {
            it = start + 1;  // a malformed byte counts as one unit
            ++units;
        }
    }
    return units;
}

namespace {
// Unicode's White_Space characters (no-break spaces included).
bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}
}  // namespace

std::string Trim(const std::string& s) {
    // Malformed text is trimmed of ASCII white space only.
    if (!utf8::is_valid(s.begin(), s.end())) {
        const char* ws = " \t\r\n\v\f";
        size_t b = s.find_first_not_of(ws);
        if (b == std::string::npos) return {};
        return s.substr(b, s.find_last_not_of(ws) - b + 1);
    }
    auto b = s.begin(), e = s.end();
    while (b != e) {
        auto next = b;
        if (!IsWhiteSpace(utf8::next(next, e))) break;
        b = next;
    }
    while (e != b) {
        auto prev = e;
        if (!IsWhiteSpace(utf8::prior(prev, b))) break;
        e = prev;
    }
    return std::string(b, e);
}

bool NamesLetter(const std::string& line, const std::string& letter) {
    return line.find(letter) != std::string::npos;
}

}  // namespace quizdor
