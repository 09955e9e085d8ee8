#include "server/store/schema.h"

#include "server/store/store.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quizdor::server {

namespace {
// No node key starts with a space, so this one cannot meet a client's key.
constexpr const char* kHiddenKey = " hidden";
}  // namespace

SerialisedMembers SerialiseMembers(const nlohmann::json& object) {
    SerialisedMembers members;
    members.reserve(object.size());
    for (const auto& [key, member] : object.items()) members.emplace_back(key, member.dump());
    return members;
}

void AppendMember(std::string& objectText, const std::string& key, std::string_view value) {
    if (!objectText.empty() && objectText.back() != '{') objectText += ',';
    // A key of plain characters is written as it is, as dump() would write it.
    const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
        return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
    });
    if (plain) {
        objectText += '"';
        objectText += key;
        objectText += '"';
    } else {
        objectText += nlohmann::json(key).dump();
    }
    objectText += ':';
    objectText += value;
}

namespace {
// `object`'s members, taking the text of those not named in `changed` from `before`
// (the members of the object before the change, in key order as well).
SerialisedMembers ReserialiseMembers(const nlohmann::json& object, const SerialisedMembers& before,
                                     const std::vector<std::string>& changed) {
    SerialisedMembers members;
    members.reserve(object.size());
    auto old = before.begin();
    for (const auto& [key, member] : object.items()) {
        while (old != before.end() && old->first < key) ++old;
        const bool kept = old != before.end() && old->first == key &&
                          std::find(changed.begin(), changed.end(), key) == changed.end();
        if (!kept) {
            members.emplace_back(key, member.dump());
            continue;
        }
#ifndef NDEBUG
        // Debug builds (the sanitizer build runs every test) catch a rule that changes
        // a member without naming it.
        if (member.dump() != old->second)
            throw std::logic_error("game member '" + key + "' changed but was not named");
#endif
        members.emplace_back(key, old->second);
    }
    return members;
}
}  // namespace

namespace {
// Serialises the node member by member into `game.members`, reusing the text of the
// members a rule left alone; false (and nothing set) when the node is not an object.
bool SerialiseNode(GameRecord& game) {
    // The members before the change, when its rule named what it changed.
    auto before = game.changesNamed ? std::move(game.members) : nullptr;
    game.members.reset();
    game.changesNamed = false;
    const auto changed = std::exchange(game.changedMembers, {});
    if (!game.value.is_object()) return false;
    game.members = std::make_shared<const SerialisedMembers>(
        before ? ReserialiseMembers(game.value, *before, changed) : SerialiseMembers(game.value));
    return true;
}
}  // namespace

namespace {
constexpr std::string_view kQuestions = "questions";

// Whether the node's questions are what the rules make of the hidden ones: those that
// have opened, the open one without its right letter (none before the start). Then
// they need not be stored: restoreGameQuestions makes them again.
bool ShownFollowHidden(const GameRecord& game) {
    const auto& v = game.value;
    if (!game.hidden.is_object() || !v.is_object()) return false;
    const auto all = game.hidden.find(kQuestions);
    const auto shown = v.find(kQuestions);
    if (all == game.hidden.end() || !all->is_array() || shown == v.end() || !shown->is_array())
        return false;
    // Compared in place: this runs with every write.
    const auto current = v.find("current");
    if (!v.value("started", false) || current == v.end() || !current->is_number_integer())
        return shown->empty();
    const auto last = current->get<std::int64_t>();
    const bool open = v.value("open", false);
    const auto count = std::min<std::int64_t>(last + 1, static_cast<std::int64_t>(all->size()));
    if (count < 0 || static_cast<std::int64_t>(shown->size()) != count) return false;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto& mine = (*shown)[static_cast<std::size_t>(i)];
        const auto& theirs = (*all)[static_cast<std::size_t>(i)];
        if (i != last || !open || !theirs.is_object()) {
            if (mine != theirs) return false;
            continue;
        }
        // The open one: every member but the right letter.
        if (!mine.is_object() || mine.contains("correctAnswer") ||
            mine.size() + (theirs.contains("correctAnswer") ? 1 : 0) != theirs.size())
            return false;
        for (const auto& [key, member] : mine.items()) {
            auto it = theirs.find(key);
            if (it == theirs.end() || *it != member) return false;
        }
    }
    return true;
}
}  // namespace

nlohmann::json ShownQuestions(const nlohmann::json& hiddenQuestions, const nlohmann::json& value) {
    auto shown = nlohmann::json::array();
    const auto current = value.find("current");
    if (!value.value("started", false) || current == value.end() || !current->is_number_integer())
        return shown;
    const bool open = value.value("open", false);
    const auto last = current->get<std::int64_t>();
    for (std::int64_t i = 0; i <= last && i < static_cast<std::int64_t>(hiddenQuestions.size());
         ++i) {
        auto q = hiddenQuestions[static_cast<std::size_t>(i)];
        if (i == last && open && q.is_object()) q.erase("correctAnswer");
        shown.push_back(std::move(q));
    }
    return shown;
}

StoredGameParts SplitStoredGame(GameRecord& game, bool withQuestions) {
    StoredGameParts parts;
    const bool known = game.changesNamed && game.members;
    if (!SerialiseNode(game)) {
        parts.rest = game.value.dump();
        return parts;
    }
    const auto& members = *game.members;
    // The node's questions go only when they are not the rules' own view of the hidden
    // ones; the hidden questions, which never change once a game has them, go to their
    // own row, written with a new game and with the first write of a game read afresh.
    const bool shownDerived = ShownFollowHidden(game);
    std::string& rest = parts.rest;
    rest = "{";
    if (game.hidden.is_object()) {
        std::string hidden = "{";
        for (const auto& [key, member] : game.hidden.items())
            if (key != kQuestions) AppendMember(hidden, key, member.dump());
        hidden += '}';
        AppendMember(rest, kHiddenKey, hidden);
    } else if (!game.hidden.is_null()) {
        AppendMember(rest, kHiddenKey, game.hidden.dump());
    }
    for (const auto& [key, value] : members)
        if (key != kQuestions || !shownDerived) AppendMember(rest, key, value);
    rest += '}';
    if (!withQuestions && known) return parts;
    std::string questions = "{";
    if (game.hidden.is_object()) {
        if (auto it = game.hidden.find(kQuestions); it != game.hidden.end()) {
            std::string hidden = "{";
            AppendMember(hidden, std::string(kQuestions), it->dump());
            hidden += '}';
            AppendMember(questions, kHiddenKey, hidden);
        }
    }
    questions += '}';
    parts.questions = std::move(questions);
    return parts;
}

void RestoreGameQuestions(GameRecord& game, const std::string& text) {
    auto questions = nlohmann::json::parse(text);
    if (!questions.is_object())
        throw std::runtime_error("a game's stored questions are not an object");
    if (auto it = questions.find(kHiddenKey); it != questions.end() && it->is_object()) {
        if (!game.hidden.is_object()) game.hidden = nlohmann::json::object();
        for (auto& [key, member] : it->items()) game.hidden[key] = std::move(member);
    }
    if (!game.value.is_object() || game.value.contains(kQuestions)) return;
    if (auto it = questions.find(kQuestions); it != questions.end()) {
        game.value[std::string(kQuestions)] = std::move(*it);
    } else if (game.hidden.is_object() && game.hidden.contains(kQuestions)) {
        game.value[std::string(kQuestions)] = ShownQuestions(game.hidden[kQuestions], game.value);
    }
}

std::string StoredGameValue(GameRecord& game) {
    if (!SerialiseNode(game)) return game.value.dump();
    const auto& members = game.members;
    // What dump() gives for the object with the hidden part added, built from the
    // members: the hidden key sorts before every node key, as in the object's own order.
    std::string text = "{";
    if (!game.hidden.is_null()) AppendMember(text, kHiddenKey, game.hidden.dump());
    for (const auto& [key, value] : *members) AppendMember(text, key, value);
    text += '}';
    return text;
}

void RestoreGameValue(GameRecord& game, const std::string& text) {
    game.value = nlohmann::json::parse(text);
    game.hidden = nullptr;
    if (game.value.is_object()) {
        if (auto it = game.value.find(kHiddenKey); it != game.value.end()) {
            game.hidden = std::move(*it);
            game.value.erase(it);
        }
    }
}

std::string StoreSchema(const SqlDialect& dialect) {
    const std::string integer = dialect.integer;
    const std::string boolean = dialect.boolean;
    return "CREATE TABLE IF NOT EXISTS devices("
           "device_id TEXT PRIMARY KEY, token_hash TEXT NOT NULL UNIQUE, created_ms " +
           integer +
           " NOT NULL);"
           "CREATE TABLE IF NOT EXISTS games("
           "id TEXT PRIMARY KEY, category TEXT NOT NULL, language TEXT NOT NULL, created_ms " +
           integer + " NOT NULL, version " + integer + " NOT NULL, ended " + boolean +
           " NOT NULL, waiting " + boolean +
           " NOT NULL, value TEXT NOT NULL);"
           "CREATE INDEX IF NOT EXISTS games_waiting ON games(category, language, waiting, "
           "created_ms);"
           "CREATE INDEX IF NOT EXISTS games_created ON games(created_ms);"
           "CREATE TABLE IF NOT EXISTS submissions(id " +
           dialect.serialKey + ", created_ms " + integer +
           " NOT NULL, status TEXT NOT NULL, category TEXT NOT NULL, question TEXT NOT NULL, "
           "answer_a TEXT NOT NULL, answer_b TEXT NOT NULL, answer_c TEXT NOT NULL, "
           "answer_d TEXT NOT NULL, correct_answer TEXT NOT NULL);"
           // The duplicate test's key of each submission (submissions.h's duplicateKey).
           "CREATE TABLE IF NOT EXISTS submission_keys(id " +
           integer +
           " PRIMARY KEY, question_key TEXT NOT NULL);"
           "CREATE INDEX IF NOT EXISTS submission_keys_key ON submission_keys(question_key);"
           "CREATE TABLE IF NOT EXISTS submission_reviews(id " +
           integer +
           " PRIMARY KEY, reason TEXT NOT NULL);"
           "CREATE TABLE IF NOT EXISTS analytics_events(id " +
           dialect.serialKey + ", received_ms " + integer + " NOT NULL, time_ms " + integer +
           " NOT NULL, device TEXT NOT NULL, name TEXT NOT NULL, parameter TEXT NOT NULL, "
           "value TEXT NOT NULL);"
           // What each device sent each day, against its quota.
           "CREATE TABLE IF NOT EXISTS analytics_quota(device TEXT NOT NULL, day " +
           integer + " NOT NULL, events " + integer + " NOT NULL, bytes " + integer +
           " NOT NULL, PRIMARY KEY(device, day));"
           // One row: the analyticsBytes() total of analytics_events, counted from the rows
           // already there when the table is new.
           "CREATE TABLE IF NOT EXISTS analytics_size(id " +
           integer + " PRIMARY KEY, bytes " + integer +
           " NOT NULL);"
           "INSERT INTO analytics_size(id, bytes) SELECT 1, (SELECT COALESCE(SUM(length(name) + "
           "length(parameter) + length(value) + length(device) + " +
           std::to_string(kAnalyticsRowOverhead) +
           "), 0) FROM analytics_events) WHERE NOT EXISTS (SELECT 1 FROM analytics_size);"
           "CREATE INDEX IF NOT EXISTS analytics_by_name ON analytics_events(name, received_ms);"
           // Players' reports of faulty questions, under the id the question had when
           // the report came in; one a question a device.
           "CREATE TABLE IF NOT EXISTS reports(id " +
           dialect.serialKey + ", question_id TEXT NOT NULL, device TEXT NOT NULL, reason " +
           integer + " NOT NULL, text TEXT NOT NULL, created_ms " + integer +
           " NOT NULL, UNIQUE(device, question_id));"
           "CREATE INDEX IF NOT EXISTS reports_by_device ON reports(device, created_ms);"
           "CREATE INDEX IF NOT EXISTS reports_by_question ON reports(question_id);"
           // A question's moderation state: 'quarantined' or 'active'; reports older
           // than cleared_ms (the last restore or correction) no longer count.
           "CREATE TABLE IF NOT EXISTS question_states(question_id TEXT PRIMARY KEY, state "
           "TEXT NOT NULL, changed_ms " +
           integer + " NOT NULL, cleared_ms " + integer +
           " NOT NULL, note TEXT NOT NULL);"
           // Corrections and retirements made by moderators, until exported into the
           // bank: new_id '' is a retirement; the other columns hold the new text.
           "CREATE TABLE IF NOT EXISTS question_edits(id " +
           dialect.serialKey +
           ", old_id TEXT NOT NULL UNIQUE, new_id TEXT NOT NULL, category TEXT NOT NULL, "
           "question TEXT NOT NULL, answer_a TEXT NOT NULL, answer_b TEXT NOT NULL, answer_c "
           "TEXT NOT NULL, answer_d TEXT NOT NULL, correct_answer TEXT NOT NULL, note TEXT NOT "
           "NULL, created_ms " +
           integer +
           " NOT NULL);"
           "CREATE TABLE IF NOT EXISTS admin_tokens(token_hash TEXT PRIMARY KEY, created_ms " +
           integer + " NOT NULL);";
}

}  // namespace quizdor::server
