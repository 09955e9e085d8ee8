#include "contribute/adaug.h"

#include "core/constants.h"
#include "core/media_player.h"
#include "core/settings.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "net/http_client.h"
#include "net/value.h"

#include <atomic>
#include <memory>

namespace quizdor {

namespace {

// Written on the client's worker thread, read on the main thread: `done` is stored
// last (release), so `failed` and `error` are complete once it reads true.
struct PostOutcome {
    std::atomic<bool> done{false};
    bool failed = false;
    std::string error;
    std::string message;  // what the form shows for a failure
};

net::HttpClient& Client(eng::Engine& e) {
    if (auto* c = e.Provided<net::HttpClient>()) return *c;
    return e.Provide(std::make_unique<net::HttpClient>());
}

}  // namespace

const std::vector<std::pair<const char*, const char*>>& adaug::FormLabels() {
    static const std::vector<std::pair<const char*, const char*>> labels = {
        {"Label_intrebare", "Scrie aici întrebarea"},
        {"Label_A", "Varianta A"},
        {"Label_B", "Varianta B"},
        {"Label_C", "Varianta C"},
        {"Label_D", "Varianta D"},
        {"Label_alegecategorie", "Alege categoria"},
        {"Label_corect", "Răspuns corect"},
    };
    return labels;
}

std::string adaug::CutMessage(int maxLength) {
    return "Textul a fost scurtat la " + std::to_string(maxLength) +
           " de caractere, cât încape în câmp.";
}

adaug::adaug() {
    Bind("back", [this] { back(); });
    Bind("alege_categoria", [this] { alege_categoria(); });
    Bind("raspunsul_corect", [this] { raspunsul_corect(); });
    Bind("trimite_intrebare", [this] { trimite_intrebare(); });
}

void adaug::Start() {
    ownAudio_ = object()->Get<eng::AudioSource>();
    sunet_msg = Clip("sunet_msg");
    engine().services().AddBusyProbe("adaug", [this] { return waiting_ > 0; });
}

void adaug::OnDestroy() {
    // A post still on its way is abandoned: its outcome lands in a state that only
    // the (now ending) sequence would read.
    if (object()) engine().services().RemoveBusyProbe("adaug");
}

void adaug::Update() {
    if (engine().input().BackPressed()) back();
    ShowCuts();
}

void adaug::ShowCuts() {
    for (auto& [field, seen] : fields_) {
        if ((*field)->cuts() == seen) continue;
        seen = (*field)->cuts();
        Fapta(CutMessage((*field)->maxLength));
    }
}

void adaug::back() {
    MediaPlayer::Instance(engine()).Click();
    engine().scenes().Load(Constants::SCENE_MENU);
}

void adaug::alege_categoria() {
    categoryLabel_->text = categoryList_->value;
}

void adaug::raspunsul_corect() {
    LabelNamed("Label_corect").text = correctList_->value;
}

eng::Label& adaug::LabelNamed(const char* name) {
    eng::Object* o = engine().world().Find(name);
    eng::Label* l = o ? o->Get<eng::Label>() : nullptr;
    if (!l) throw eng::EmptyHandle(std::string("no label named ") + name);
    return *l;
}

void adaug::trimite_intrebare() {
    MediaPlayer::Instance(engine()).Click();
    static const char* const order[] = {"Label_A",     "Label_B",         "Label_C",
                                        "Label_D",     "Label_intrebare", "Label_alegecategorie",
                                        "Label_corect"};
    for (const char* name : order) {
        const std::string& text = LabelNamed(name).text;
        const char* placeholder = nullptr;
        for (const auto& [labelName, shown] : FormLabels())
            if (std::string_view(labelName) == name) placeholder = shown;
        if (text.empty() || text == placeholder) {
            Fapta(kIncompleteMessage);
            return;
        }
    }
    trimite();
}

void adaug::trimite() {
    StartSequence(Submission());
}

eng::Sequence adaug::Submission() {
    net::HttpRequest request;
    request.method = "POST";
    request.url = Settings(engine()).serverUrl + kSubmissionPath;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}};
    request.body = net::FormBody({
        {"question", labelQuestion->text},
        {"category", categoryLabel_->text},
        {"answerA", labelA->text},
        {"answerB", labelB->text},
        {"answerC", labelC->text},
        {"answerD", labelD->text},
        {"correctAnswer", labelCorrectAnswer->text},
    });
    // The callback holds only the shared outcome, never this screen: a screen left
    // while the post waits is gone by the time it lands, and nobody reads it then.
    auto outcome = std::make_shared<PostOutcome>();
    net::RequestId id = Client(engine()).Send(std::move(request), [outcome](net::HttpResponse r) {
        if (!r.ok()) {
            outcome->failed = true;
            outcome->error = r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error;
            outcome->message = RefusalMessage(r.status, r.body, r.error).value_or("");
        }
        outcome->done.store(true, std::memory_order_release);
    });
    if (id == 0) {
        outcome->failed = true;
        outcome->error = "the HTTP client is shut down";
        outcome->message = kSendFailedMessage;
        outcome->done.store(true, std::memory_order_release);
    }
    ++waiting_;
    // What the popup showed belongs to an earlier press; this press shows its own outcome.
    AlphaMsg->PlayReverse();
    co_await eng::WaitUntil{
        [o = outcome.get()] { return o->done.load(std::memory_order_acquire); }};
    --waiting_;
    if (outcome->failed) {
        eng::log::Warn("add-question: the proposal was not sent: {}", outcome->error);
        Fapta(outcome->message);
        co_return;
    }
    for (const auto& [name, placeholder] : FormLabels()) LabelNamed(name).text = placeholder;
    for (auto& [field, seen] : fields_) (*field)->UpdateCounter(false);
    Fapta(kSentMessage);
}

std::optional<std::string> adaug::RefusalMessage(int status, const std::string& body,
                                                 const std::string& error) {
    if (error.empty() && status >= 200 && status < 300) return std::nullopt;
    // A refusal (4xx) carries the server's reason, in Romanian; anything else (no
    // answer, a server error) is the connection message.
    if (error.empty() && status >= 400 && status < 500) {
        const net::JsonResult parsed = net::ParseJson(body);
        const net::Value* failure = parsed.ok() ? parsed.value.Find("error") : nullptr;
        const net::Value* message = failure ? failure->Find("message") : nullptr;
        if (message && message->IsString() && !message->AsString().empty())
            return message->AsString();
    }
    return std::string(kSendFailedMessage);
}

void adaug::Fapta(std::string text) {
    if (engine().prefs().GetInt("SUNETE", 0) == 1 && ownAudio_) ownAudio_->PlayOneShot(sunet_msg);
    LabelMsg->text = std::move(text);
    // Shown, whatever the popup showed before: a message never toggles it away.
    AlphaMsg->PlayForward();
}

}  // namespace quizdor
