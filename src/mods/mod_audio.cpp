// Mod audio: clip slots, voices with handles and stealing, and the mixer the
// audio renderer calls.
//
// Sections: records; lock guard and handle checks; clips; voices; mixer.
#include "mods/mod_audio.h"

#include <cstdlib>
#include <cstring>

#include "machine/audio_lock.h"

namespace {

constexpr int kClipSlots = 64;
constexpr int kVoices = 8;
constexpr uint64_t kClipBytesMax = 16777216;  // all clips together
constexpr uint32_t kRateMin = 8000;
constexpr uint32_t kRateMax = 192000;
constexpr int32_t kGainMax = 200;
constexpr int32_t kPitchUnity = 1024;
// With unity at 1024, the limits are a quarter and four times the clip's own speed.
constexpr int32_t kPitchMin = 256;
constexpr int32_t kPitchMax = 4096;
constexpr uint32_t kSerialMask = 0x7FFFFFF;  // the serial bits a handle carries

struct ModAudioClip {
  int16_t *samples;  // private copy; null = slot free
  uint32_t frames;
  uint32_t rate;
  uint32_t channels;
};

// All zeroes is the free state, so clearing the record is enough to stop a voice.
struct ModAudioVoice {
  int32_t clip;       // slot 1..64; 0 = voice free
  uint64_t position;  // frames, 32.32 fixed point
  int32_t gain;       // percent
  int32_t pitch;      // 1/1024 of the clip's rate
  int32_t looping;
  uint32_t loop_start;
  uint32_t loop_end;  // exclusive
  uint32_t serial;
};

ModAudioClip s_clips[kClipSlots];
uint64_t s_clip_bytes;
ModAudioVoice s_voices[kVoices];
// Source of the voice serials. stop_all leaves it alone, so handles from before a stop do not
// match voices started right after it.
uint32_t s_voice_generation;
// Index 0..7 where the search for a voice to steal begins.
uint32_t s_replace_cursor;
uint32_t s_reset_generation;

void free_voice(ModAudioVoice *v) { std::memset(v, 0, sizeof *v); }

int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool rate_ok(uint32_t rate) { return rate >= kRateMin && rate <= kRateMax; }

const ModAudioClip *clip_at(int32_t slot) {
  if (slot < 1 || slot > kClipSlots) return nullptr;
  const ModAudioClip *c = &s_clips[slot - 1];
  return c->samples ? c : nullptr;
}

// The voice a handle names while it still plays the sound it was given
// for; null otherwise.
ModAudioVoice *voice_of(int32_t handle) {
  if (handle <= 0) return nullptr;
  int number = handle & 0xF;
  if (number < 1 || number > kVoices) return nullptr;
  ModAudioVoice *v = &s_voices[number - 1];
  // Checked before the serial, since a cleared voice still holds serial 0 and a handle with zero
  // serial bits would match it.
  if (!v->clip) return nullptr;
  if ((v->serial & kSerialMask) != ((static_cast<uint32_t>(handle) >> 4) & kSerialMask)) return nullptr;
  return v;
}

// A free voice, else the first one-shot voice from the replace cursor on,
// else (all looping) the voice at the cursor.
int choose_voice() {
  for (int i = 0; i < kVoices; i++)
    if (!s_voices[i].clip) return i;
  for (int k = 0; k < kVoices; k++) {
    int i = static_cast<int>((s_replace_cursor + k) % kVoices);
    if (!s_voices[i].looping) {
      // Moves past the stolen voice so that steals go round: with all voices busy, the cursor at
      // 6, voice 6 looping and 7 one-shot, 7 is taken and the cursor becomes 0.
      s_replace_cursor = static_cast<uint32_t>(i + 1) % kVoices;
      return i;
    }
  }
  int i = static_cast<int>(s_replace_cursor % kVoices);
  s_replace_cursor = (s_replace_cursor + 1) % kVoices;
  return i;
}

// Starts `slot` on a voice; the handle, or 0 when the slot holds no clip.
// With `loop`, the loop bounds are checked before any voice is taken.
int32_t start_voice(int32_t slot, int32_t gain, bool loop, uint32_t loop_start, uint32_t loop_end) {
  const ModAudioClip *c = clip_at(slot);
  if (!c) return 0;
  uint32_t end = 0;
  if (loop) {
    end = (loop_end != 0 && loop_end < c->frames) ? loop_end : c->frames;
    // Tested before the subtraction below, which is unsigned and would wrap. In a 1000-frame clip,
    // start 1200 with end 0 gives end 1000 and start 0; a start of 999 leaves one frame and is
    // refused.
    if (loop_start >= end) {
      if (end < 2) return 0;
      loop_start = 0;
    } else if (end - loop_start < 2) {
      return 0;
    }
  }
  int i = choose_voice();
  ModAudioVoice *v = &s_voices[i];
  // A stolen voice may still carry loop fields; clearing it lets a one-shot start without them.
  free_voice(v);
  v->clip = slot;
  // Playback starts at frame 0 even for a loop, so frames ahead of loop_start are heard once as a
  // lead-in.
  v->position = 0;
  v->gain = clamp_i32(gain, 0, kGainMax);
  v->pitch = kPitchUnity;
  v->serial = ++s_voice_generation;
  if (loop) {
    v->looping = 1;
    v->loop_start = loop_start;
    v->loop_end = end;
  }
  // Index 2 with serial 5 gives 3 | 0x50 = 0x53, which voice_of splits back into voice 3 and
  // serial 5. The mask keeps bit 31 clear, so the handle stays positive.
  return static_cast<int32_t>(static_cast<uint32_t>(i + 1) | ((v->serial << 4) & 0x7FFFFFF0u));
}

// Channel `ch` at frame f, interpolated towards frame f + 1 unless f is the
// last frame; truncating toward zero like the rest of the mixer.
int64_t sample_at(const ModAudioClip *c, uint32_t f, uint32_t frac, uint32_t ch) {
  int64_t v = c->samples[static_cast<uint64_t>(f) * c->channels + ch];
  // Knows nothing of loops: the last frame of a loop that ends inside the clip blends towards the
  // frame after it, not towards loop_start.
  if (static_cast<uint64_t>(f) + 1 >= c->frames) return v;
  int64_t next = c->samples[(static_cast<uint64_t>(f) + 1) * c->channels + ch];
  // Halfway between 100 and 200, frac is 0x80000000 and the result 150. The difference fits in 17
  // bits, so the product stays within 64.
  return v + ((next - v) * static_cast<int64_t>(frac)) / static_cast<int64_t>(1ull << 32);
}

int16_t saturate(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

}  // namespace

extern "C" {

int snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, uint32_t rate, int32_t channels) {
  if (!samples || frames == 0 || !rate_ok(rate) || (channels != 1 && channels != 2)) return 0;
  // Widened to 64 bits first, so even the largest frame count cannot wrap and slip under the
  // limit.
  uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * 2;
  if (bytes > kClipBytesMax) return 0;
  RtlApuLockScope lock;
  // The total is shared between callers, so it is checked under the lock. Both terms are at most
  // the limit, and the sum cannot wrap.
  if (s_clip_bytes + bytes > kClipBytesMax) return 0;
  for (int i = 0; i < kClipSlots; i++) {
    if (s_clips[i].samples) continue;
    auto *copy = static_cast<int16_t *>(std::malloc(static_cast<size_t>(bytes)));
    if (!copy) return 0;
    std::memcpy(copy, samples, static_cast<size_t>(bytes));
    s_clips[i] = {copy, frames, rate, static_cast<uint32_t>(channels)};
    s_clip_bytes += bytes;
    return i + 1;
  }
  return 0;
}

void snes_mod_audio_unregister(int32_t slot) {
  RtlApuLockScope lock;
  if (!clip_at(slot)) return;
  // Voices go first: they refer to the slot by number, and one left behind would play whatever
  // clip is registered there next.
  for (ModAudioVoice &v : s_voices)
    if (v.clip == slot) free_voice(&v);
  ModAudioClip *c = &s_clips[slot - 1];
  // Takes off exactly what registration added, so it must run while frames and channels are still
  // set.
  s_clip_bytes -= static_cast<uint64_t>(c->frames) * c->channels * 2;
  std::free(c->samples);
  std::memset(c, 0, sizeof *c);
}

int snes_mod_audio_play(int32_t slot, int32_t gain) {
  RtlApuLockScope lock;
  return start_voice(slot, gain, false, 0, 0) != 0 ? 1 : 0;
}

int32_t snes_mod_audio_play_voice(int32_t slot, int32_t gain) {
  RtlApuLockScope lock;
  return start_voice(slot, gain, false, 0, 0);
}

int32_t snes_mod_audio_play_loop(int32_t slot, int32_t gain, uint32_t loop_start, uint32_t loop_end) {
  RtlApuLockScope lock;
  return start_voice(slot, gain, true, loop_start, loop_end);
}

int snes_mod_audio_set_voice_gain(int32_t handle, int32_t gain) {
  RtlApuLockScope lock;
  ModAudioVoice *v = voice_of(handle);
  if (!v) return 0;
  v->gain = clamp_i32(gain, 0, kGainMax);
  return 1;
}

int snes_mod_audio_set_voice_pitch(int32_t handle, int32_t pitch) {
  RtlApuLockScope lock;
  ModAudioVoice *v = voice_of(handle);
  if (!v) return 0;
  v->pitch = clamp_i32(pitch, kPitchMin, kPitchMax);
  return 1;
}

void snes_mod_audio_stop_voice(int32_t handle) {
  RtlApuLockScope lock;
  if (ModAudioVoice *v = voice_of(handle)) free_voice(v);
}

int snes_mod_audio_voice_active(int32_t handle) {
  RtlApuLockScope lock;
  return voice_of(handle) ? 1 : 0;
}

void snes_mod_audio_stop_all() {
  RtlApuLockScope lock;
  s_reset_generation++;
  for (ModAudioVoice &v : s_voices) free_voice(&v);
  s_replace_cursor = 0;
}

uint32_t snes_mod_audio_reset_generation() { return s_reset_generation; }

void snes_mod_audio_mix(int16_t *out, int frames, int rate, int channels) {
  // The rate bounds also keep the step division below from dividing by zero.
  if (!out || frames <= 0 || rate < static_cast<int>(kRateMin) || rate > static_cast<int>(kRateMax)) return;
  if (channels != 1 && channels != 2) return;
  const bool stereo_out = channels == 2;
  for (int i = 0; i < frames; i++) {
    int16_t *frame = out + static_cast<size_t>(i) * channels;
    // Starts from the sample already in the buffer. All voices are summed in 64 bits and clipped
    // once at the end, so loud voices of opposite sign can still cancel out.
    int64_t left = frame[0];
    int64_t right = stereo_out ? frame[1] : 0;
    for (ModAudioVoice &v : s_voices) {
      if (!v.clip) continue;
      const ModAudioClip *c = clip_at(v.clip);
      uint32_t f = static_cast<uint32_t>(v.position >> 32);
      if (!c || f >= c->frames) {
        free_voice(&v);
        continue;
      }
      // The low 32 bits of the position are the fraction of a frame.
      uint32_t frac = static_cast<uint32_t>(v.position);
      if (c->channels == 2 && !stereo_out) {
        // A stereo clip is averaged for mono output, so it is no louder than either side; a mono
        // clip goes to both sides of stereo output below.
        int64_t mono = (sample_at(c, f, frac, 0) + sample_at(c, f, frac, 1)) / 2;
        left += mono * v.gain / 100;
      } else {
        left += sample_at(c, f, frac, 0) * v.gain / 100;
        if (stereo_out) right += sample_at(c, f, frac, c->channels == 2 ? 1 : 0) * v.gain / 100;
      }
      uint64_t pitch = static_cast<uint64_t>(v.pitch <= 0 ? kPitchUnity : v.pitch);
      // A 22050 Hz clip at 44100 Hz output gives 2^31, half a frame per output frame; pitch 2048
      // doubles that to a whole one. The largest case, 192000 over 8000 at pitch 4096, still fits
      // in 64 bits.
      uint64_t step = (((static_cast<uint64_t>(c->rate) << 32) / static_cast<uint64_t>(rate)) * pitch) >> 10;
      uint64_t next = v.position + step;
      if (next < v.position) {  // past the end of 32.32 frames
        free_voice(&v);
        continue;
      }
      v.position = next;
      uint32_t nf = static_cast<uint32_t>(next >> 32);
      if (v.looping) {
        if (nf >= v.loop_end) {
          // Subtracting the loop length keeps the fraction, so the wrap adds no timing jump: in a
          // loop of 100 to 200, position 200.5 becomes 100.5.
          v.position -= static_cast<uint64_t>(v.loop_end - v.loop_start) << 32;
          uint32_t back = static_cast<uint32_t>(v.position >> 32);
          // A step longer than the loop can still land outside it: in a loop of 10 to 12 with a
          // step of 4, position 11 goes to 15, then 13, and restarts at 10.
          if (back < v.loop_start || back >= v.loop_end) v.position = static_cast<uint64_t>(v.loop_start) << 32;
        }
      } else if (nf >= c->frames) {
        free_voice(&v);
      }
    }
    frame[0] = saturate(left);
    if (stereo_out) frame[1] = saturate(right);
  }
}

}  // extern "C"
