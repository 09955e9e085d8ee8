// The record of clips started stays bounded when nobody takes it (a windowed run).

#include "engine/audio.h"

#include "engine/late_audio.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(Audio, TheRecordOfStartedClipsIsBoundedAndTakenOnce) {
    quizdor::eng::Audio audio(std::make_unique<quizdor::eng::NullAudio>());
    const quizdor::eng::AudioClip tick{"tick", "sounds/tick.wav"};
    for (size_t i = 0; i < 3 * quizdor::eng::Audio::kKeepStarted; ++i) audio.Play(tick, 1, false);
    auto started = audio.TakeStarted();
    EXPECT_LE(started.size(), quizdor::eng::Audio::kKeepStarted);
    EXPECT_GE(started.size(), quizdor::eng::Audio::kKeepStarted / 2);
    EXPECT_TRUE(audio.TakeStarted().empty());
}

// A device that records what it was asked, as "play name volume loop" lines.
struct Recording : quizdor::eng::AudioDevice {
    std::vector<std::string>* log;
    std::map<int, bool> live;
    int next = 100;
    explicit Recording(std::vector<std::string>* l) : log(l) {}
    int Play(const quizdor::eng::AudioClip& c, float v, bool loop) override {
        log->push_back("play " + c.name + " " + std::to_string(static_cast<int>(v * 10)) +
                       (loop ? " loop" : ""));
        live[++next] = loop;
        return next;
    }
    void Stop(int voice) override {
        log->push_back("stop " + std::to_string(voice));
        live.erase(voice);
    }
    void SetVolume(int voice, float v) override {
        log->push_back("volume " + std::to_string(voice) + " " +
                       std::to_string(static_cast<int>(v * 10)));
    }
    bool Playing(int voice) const override { return live.count(voice) && live.at(voice); }
};

TEST(LateAudio, MusicStartedBeforeTheDeviceOpensPlaysOnItAndIdsStayValid) {
    std::vector<std::string> log;
    int opens = 0;
    quizdor::eng::LateAudio late([&]() -> std::unique_ptr<quizdor::eng::AudioDevice> {
        ++opens;
        return std::make_unique<Recording>(&log);
    });
    const quizdor::eng::AudioClip music{"muzica", "sounds/m.ogg"}, tap{"tap", "sounds/t.wav"},
        jingle{"jingle", "sounds/j.ogg"};
    int m = late.Play(music, 0.5f, true);
    int t = late.Play(tap, 1, false);
    int j = late.Play(jingle, 1, true);
    EXPECT_TRUE(late.Playing(m));
    EXPECT_FALSE(late.Playing(t)) << "a one-shot before the device ends at once";
    late.SetVolume(m, 0.8f);
    late.Stop(j);
    EXPECT_FALSE(late.Playing(j));
    EXPECT_TRUE(log.empty());

    late.Open();
    late.Open();
    EXPECT_EQ(opens, 1);
    // Only the music still looping, at its latest volume.
    EXPECT_EQ(log, (std::vector<std::string>{"play muzica 8 loop"}));
    EXPECT_TRUE(late.Playing(m));
    late.SetVolume(m, 0.3f);
    late.Stop(m);
    EXPECT_FALSE(late.Playing(m));
    int t2 = late.Play(tap, 1, false);
    EXPECT_NE(t2, 0);
    EXPECT_NE(t2, m) << "ids given before the opening are not handed out again";
    EXPECT_EQ(log, (std::vector<std::string>{"play muzica 8 loop", "volume 101 3", "stop 101",
                                             "play tap 10"}));
}

// As a game with no sound device always was: on NullAudio.
TEST(LateAudio, WithNoDeviceVoicesBehaveAsOnNullAudio) {
    quizdor::eng::LateAudio late([] { return std::unique_ptr<quizdor::eng::AudioDevice>(); });
    const quizdor::eng::AudioClip music{"muzica", "sounds/m.ogg"};
    int before = late.Play(music, 1, true);
    late.Open();
    EXPECT_TRUE(late.Playing(before)) << "music loops until stopped";
    late.Stop(before);
    EXPECT_FALSE(late.Playing(before));
    int after = late.Play(music, 1, true);
    EXPECT_TRUE(late.Playing(after));
    late.Stop(after);
    EXPECT_FALSE(late.Playing(after));
}

}  // namespace
