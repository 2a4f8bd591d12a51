// The MIDI synthesiser of the MCI sequencer: one FluidSynth instance with a
// General MIDI SoundFont, loaded on first use and kept, and one MIDI file
// player at a time whose timing follows the samples rendered.
#include "platform/posix/winmm/synth.h"

#include <fluidsynth.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/posix/kernel/ending.h"

namespace {

struct Synth {
  fluid_settings_t *settings = nullptr;
  fluid_synth_t *synth = nullptr;
  std::string loadedPath;  // the SoundFont in 'synth'
  bool hasOverride = false;
  std::string override;
  SynthPlayback *playing = nullptr;
};

Synth &TheSynth() {
  static Synth *s = new Synth;
  return *s;
}

// FluidSynth reports on stderr; the multimedia calls report by their results.
void Quieten() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
}

bool IsSoundFont(const std::string &path) {
  Quieten();
  return !path.empty() && fluid_is_soundfont(path.c_str());
}

// FluidSynth's own idea of the default SoundFont, if it has one.
std::string FluidDefault() {
  fluid_settings_t *settings = new_fluid_settings();
  if (!settings) return {};
  char *value = nullptr;
  std::string path;
  if (fluid_settings_dupstr(settings, "synth.default-soundfont", &value) == FLUID_OK && value) path = value;
  fluid_free(value);
  delete_fluid_settings(settings);
  return path;
}

void Unload(Synth &s) {
  if (s.synth) delete_fluid_synth(s.synth);
  if (s.settings) delete_fluid_settings(s.settings);
  s.synth = nullptr;
  s.settings = nullptr;
  s.loadedPath.clear();
}

// Makes the synthesiser with the SoundFont at 'path'; false when it fails.
bool Load(Synth &s, const std::string &path) {
  Quieten();
  s.settings = new_fluid_settings();
  if (!s.settings) return false;
  fluid_settings_setnum(s.settings, "synth.sample-rate", double(kSynthRate));
  fluid_settings_setint(s.settings, "synth.lock-memory", 0);
  fluid_settings_setint(s.settings, "synth.cpu-cores", 1);
  fluid_settings_setstr(s.settings, "player.timing-source", "sample");
  s.synth = new_fluid_synth(s.settings);
  if (!s.synth || fluid_synth_sfload(s.synth, path.c_str(), 1) == FLUID_FAILED) {
    Unload(s);
    return false;
  }
  s.loadedPath = path;
  return true;
}

// A SoundFont load running aside: a large one takes a second or more, and
// the message loop waiting for it must still see a request to end. The
// result is taken over by the next SynthAvailable after it is done.
struct Loading {
  std::mutex lock;
  std::condition_variable done;
  bool running = false;
  bool finished = false;
  Synth result;
  bool ok = false;
};

Loading &TheLoading() {
  static Loading *l = new Loading;
  return *l;
}

// Loads 'path' into 's' on another thread and waits for it; false when the
// load fails, or at once when the process is asked to end meanwhile (the
// load then goes on, and a later call takes its result).
bool LoadAside(Synth &s, const std::string &path) {
  Loading &l = TheLoading();
  std::unique_lock<std::mutex> guard(l.lock);
  if (!l.running && !l.finished) {
    Unload(s);
    l.running = true;
    std::thread([path] {
      Synth loaded;
      bool ok = Load(loaded, path);
      Loading &ll = TheLoading();
      std::lock_guard<std::mutex> g(ll.lock);
      ll.result = loaded;
      ll.ok = ok;
      ll.running = false;
      ll.finished = true;
      ll.done.notify_all();
    }).detach();
  }
  while (!l.finished) {
    if (KvaEndRequested()) return false;
    l.done.wait_for(guard, std::chrono::milliseconds(10));
  }
  l.finished = false;
  if (l.ok && l.result.loadedPath == path) {
    Unload(s);
    s.settings = l.result.settings;
    s.synth = l.result.synth;
    s.loadedPath = l.result.loadedPath;
    l.result = Synth{};
    return true;
  }
  Unload(l.result);
  return false;
}

}  // namespace

struct SynthPlayback {
  fluid_player_t *player;
};

std::string SynthSoundFontPath() {
  Synth &s = TheSynth();
  if (s.hasOverride) return IsSoundFont(s.override) ? s.override : std::string();
  if (const char *env = std::getenv("KVA_SOUNDFONT")) return IsSoundFont(env) ? std::string(env) : std::string();
  std::string fluid = FluidDefault();
  if (IsSoundFont(fluid)) return fluid;
  static const char *const places[] = {
      "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
      "/usr/share/soundfonts/default.sf2",    "/usr/share/soundfonts/FluidR3_GM.sf2",
      "/usr/share/sounds/sf2/TimGM6mb.sf2",   "/usr/share/sounds/sf2/FluidR3_GS.sf2",
  };
  for (const char *place : places)
    if (IsSoundFont(place)) return place;
  return {};
}

void SynthSetSoundFont(const char *path) {
  Synth &s = TheSynth();
  s.hasOverride = path != nullptr;
  s.override = path ? path : "";
}

bool SynthAvailable() {
  Synth &s = TheSynth();
  std::string path = SynthSoundFontPath();
  if (path.empty()) return false;
  if (s.synth && s.loadedPath == path) return true;
  if (s.playing) return s.synth != nullptr;  // keep the one in use
  return LoadAside(s, path);
}

SynthPlayback *SynthStart(const uint8_t *data, size_t size) {
  Synth &s = TheSynth();
  if (s.playing || !SynthAvailable()) return nullptr;
  fluid_synth_system_reset(s.synth);
  fluid_player_t *player = new_fluid_player(s.synth);
  if (!player) return nullptr;
  if (fluid_player_add_mem(player, data, size) != FLUID_OK || fluid_player_play(player) != FLUID_OK) {
    delete_fluid_player(player);
    return nullptr;
  }
  s.playing = new SynthPlayback{player};
  return s.playing;
}

bool SynthRender(SynthPlayback *p, int16_t *out, size_t frames) {
  Synth &s = TheSynth();
  if (!p || p != s.playing || fluid_player_get_status(p->player) != FLUID_PLAYER_PLAYING) return false;
  fluid_synth_write_s16(s.synth, int(frames), out, 0, 2, out, 1, 2);
  return true;
}

void SynthStop(SynthPlayback *p) {
  Synth &s = TheSynth();
  if (!p) return;
  fluid_player_stop(p->player);
  delete_fluid_player(p->player);
  if (s.synth) fluid_synth_all_sounds_off(s.synth, -1);
  if (s.playing == p) s.playing = nullptr;
  delete p;
}
