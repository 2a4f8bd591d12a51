// The MIDI synthesiser of the MCI sequencer: one FluidSynth instance with a
// General MIDI SoundFont, loaded on first use and kept, and one MIDI file
// player at a time whose timing follows the samples rendered. The library
// itself is opened only when a sequencer first needs it (it and what it
// depends on take milliseconds to map at every process start otherwise);
// without it there is no synthesiser, as without a SoundFont.
#include "platform/posix/winmm/synth.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/posix/kernel/ending.h"

namespace {

// The library's entry points, found once; all null when it cannot be opened.
struct FluidApi {
#define KVA_FLUID_CALLS(X)                                                                                  \
  X(fluid_set_log_function) X(fluid_is_soundfont) X(new_fluid_settings) X(delete_fluid_settings)          \
  X(fluid_settings_dupstr) X(fluid_free) X(fluid_settings_setnum) X(fluid_settings_setint)                 \
  X(fluid_settings_setstr) X(new_fluid_synth) X(delete_fluid_synth) X(fluid_synth_sfload)                  \
  X(fluid_synth_system_reset) X(new_fluid_player) X(delete_fluid_player) X(fluid_player_add_mem)          \
  X(fluid_player_play) X(fluid_player_get_status) X(fluid_player_stop) X(fluid_synth_write_s16)           \
  X(fluid_synth_all_sounds_off)
#define KVA_FLUID_MEMBER(name) decltype(&::name) name = nullptr;
  KVA_FLUID_CALLS(KVA_FLUID_MEMBER)
#undef KVA_FLUID_MEMBER
  bool loaded = false;
};

FluidApi LoadFluid() {
  FluidApi api;
  void *library = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!library) library = dlopen("libfluidsynth.so", RTLD_NOW | RTLD_LOCAL);
  if (!library) return api;
  bool all = true;
#define KVA_FLUID_FIND(name)                                                  \
  api.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));  \
  all = all && api.name != nullptr;
  KVA_FLUID_CALLS(KVA_FLUID_FIND)
#undef KVA_FLUID_FIND
  if (!all) return FluidApi{};  // kept open: a half-found library is not used
  api.loaded = true;
  return api;
}

// The library, opened on the first call; null when it is not there.
const FluidApi *Fluid() {
  static const FluidApi api = LoadFluid();
  return api.loaded ? &api : nullptr;
}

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

// Opens the library on the first call and quietens it (FluidSynth reports on
// stderr; the multimedia calls report by their results); null without it.
const FluidApi *Quieten() {
  static const FluidApi *const api = [] {
    const FluidApi *f = Fluid();
    if (f)
      for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) f->fluid_set_log_function(level, nullptr, nullptr);
    return f;
  }();
  return api;
}

// The opened library, where a synthesiser or player exists already.
const FluidApi &Lib() { return *Fluid(); }

bool IsSoundFont(const std::string &path) {
  return Quieten() && !path.empty() && Lib().fluid_is_soundfont(path.c_str());
}

// FluidSynth's own idea of the default SoundFont, if it has one.
std::string FluidDefault() {
  if (!Quieten()) return {};
  fluid_settings_t *settings = Lib().new_fluid_settings();
  if (!settings) return {};
  char *value = nullptr;
  std::string path;
  if (Lib().fluid_settings_dupstr(settings, "synth.default-soundfont", &value) == FLUID_OK && value) path = value;
  Lib().fluid_free(value);
  Lib().delete_fluid_settings(settings);
  return path;
}

void Unload(Synth &s) {
  if (s.synth) Lib().delete_fluid_synth(s.synth);
  if (s.settings) Lib().delete_fluid_settings(s.settings);
  s.synth = nullptr;
  s.settings = nullptr;
  s.loadedPath.clear();
}

// Makes the synthesiser with the SoundFont at 'path'; false when it fails.
bool Load(Synth &s, const std::string &path) {
  if (!Quieten()) return false;
  s.settings = Lib().new_fluid_settings();
  if (!s.settings) return false;
  Lib().fluid_settings_setnum(s.settings, "synth.sample-rate", double(kSynthRate));
  Lib().fluid_settings_setint(s.settings, "synth.lock-memory", 0);
  // Only the samples of the instruments a tune plays are loaded, as it
  // selects them (the whole General MIDI font is about 140 MB).
  Lib().fluid_settings_setint(s.settings, "synth.dynamic-sample-loading", 1);
  Lib().fluid_settings_setint(s.settings, "synth.cpu-cores", 1);
  Lib().fluid_settings_setstr(s.settings, "player.timing-source", "sample");
  s.synth = Lib().new_fluid_synth(s.settings);
  if (!s.synth || Lib().fluid_synth_sfload(s.synth, path.c_str(), 1) == FLUID_FAILED) {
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
  Lib().fluid_synth_system_reset(s.synth);
  fluid_player_t *player = Lib().new_fluid_player(s.synth);
  if (!player) return nullptr;
  if (Lib().fluid_player_add_mem(player, data, size) != FLUID_OK || Lib().fluid_player_play(player) != FLUID_OK) {
    Lib().delete_fluid_player(player);
    return nullptr;
  }
  s.playing = new SynthPlayback{player};
  return s.playing;
}

bool SynthRender(SynthPlayback *p, int16_t *out, size_t frames) {
  Synth &s = TheSynth();
  if (!p || p != s.playing || Lib().fluid_player_get_status(p->player) != FLUID_PLAYER_PLAYING) return false;
  Lib().fluid_synth_write_s16(s.synth, int(frames), out, 0, 2, out, 1, 2);
  return true;
}

void SynthStop(SynthPlayback *p) {
  Synth &s = TheSynth();
  if (!p) return;
  Lib().fluid_player_stop(p->player);
  Lib().delete_fluid_player(p->player);
  if (s.synth) Lib().fluid_synth_all_sounds_off(s.synth, -1);
  if (s.playing == p) s.playing = nullptr;
  delete p;
}
