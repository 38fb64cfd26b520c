// SPDX-License-Identifier: MIT
// The synthesiser: every note is rendered straight into the stereo mix (plus delay and reverb
// sends), which keeps a 90-second song well under a second of CPU.
#include "synth/synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "synth/rng.h"

namespace kelvora::content {
namespace {

// Renders a planned song, or a short named sound effect, to float samples. The composer writes the
// melody first, then walks the bars for drums, bass and chords, then plays the lead; every event
// is synthesised at once into the mixer's shared dry and send buffers. The effects must run after
// the last event because they read the sends, and mastering after the effects because it levels
// the finished mix. Random and noise generators advance with each draw, so the order of calls is
// part of the result.
constexpr double kTwoPi = 6.283185307179586;

// Sine by table lookup: the synth calls it hundreds of millions of times.
class SineTable {
 public:
  // One entry more than kSize: interpolation in the last cell, i = 4095, reads table_[4096].
  SineTable() {
    for (int i = 0; i <= kSize; ++i) table_[i] = static_cast<float>(std::sin(kTwoPi * i / kSize));
  }
  // phase in cycles; any value.
  float operator()(double phase) const {
    // Subtracting the floor wraps negative phases too: -0.25 becomes 0.75, which lands on entry
    // 3072, the trough of the wave.
    double p = phase - std::floor(phase);
    double x = p * kSize;
    int i = static_cast<int>(x);
    float f = static_cast<float>(x - i);
    return table_[i] + (table_[i + 1] - table_[i]) * f;
  }

 private:
  static constexpr int kSize = 4096;
  std::array<float, kSize + 1> table_;
};
// The table is built on the first call; the language guarantees a single construction even when
// several threads arrive together.
const SineTable& Sine() {
  static const SineTable t;
  return t;
}

// Equal temperament around note 69 at 440 Hz; 12 notes down halves the frequency, so 57 gives 220
// Hz.
double MidiToHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// White noise from a per-song generator, so drums are reproducible.
class Noise {
 public:
  // Setting the low bit keeps the state from being zero, a value the xorshift steps below could
  // never leave. Seeds 6 and 7 therefore give the same noise.
  explicit Noise(std::uint64_t seed) : s_(static_cast<std::uint32_t>(seed | 1)) {}
  float operator()() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    // Reading the bits as signed and dividing by 2^31 spreads the values over -1..1.
    return static_cast<float>(static_cast<std::int32_t>(s_)) * (1.0f / 2147483648.0f);
  }

 private:
  std::uint32_t s_;
};

// Chamberlin state-variable filter: cheap, and good enough below a sixth of the rate.
struct Svf {
  float low = 0, band = 0;
  float f = 0.1f, q = 1.0f;
  void Set(double cutoff, double sampleRate, double resonance) {
    // The upper limit keeps f below about 0.93, where the filter stays stable. At 44100 Hz it is
    // about 6785 Hz, so a request for 7000 Hz is lowered to that.
    cutoff = std::clamp(cutoff, 20.0, sampleRate / 6.5);
    f = static_cast<float>(2.0 * std::sin(3.141592653589793 * cutoff / sampleRate));
    // q is the damping, the inverse of resonance: a resonance of 0.8 gives 1.25, and higher
    // resonance damps less.
    q = static_cast<float>(std::clamp(1.0 / resonance, 0.1, 2.0));
  }
  // Returns the low-pass output; `high` receives the high-pass.
  float Step(float in, float* high = nullptr) {
    // The order matters: low uses the previous band, then the high-pass uses the new low, then
    // band uses the new high-pass. The drums also read `band` directly as a band-pass output.
    low += f * band;
    float h = in - low - q * band;
    band += f * h;
    if (high) *high = h;
    return low;
  }
};

enum class Wave { Sine, Saw, Square, Triangle, SuperSaw, Fm };

// Filled by position in InstrumentsOf and RenderEffect, so moving or inserting a field silently
// changes the instruments.
struct Patch {
  Wave wave = Wave::Saw;
  double attack = 0.005, decay = 0.2, sustain = 0.7, release = 0.1;  // seconds / level
  // cutoffEnv is in Hz on top of cutoff at the start of the note and dies away with time constant
  // cutoffDecay.
  double cutoff = 3000, cutoffEnv = 0, cutoffDecay = 0.2, resonance = 0.8;
  // fmRatio is the modulator's frequency relative to the note; fmIndex is the depth, fading with
  // time constant fmDecay.
  double fmRatio = 1, fmIndex = 0, fmDecay = 0.5;
  double vibrato = 0;  // semitones
  double gain = 1;
};

// Holds the dry stereo mix and two mono sends, all of one fixed length. Events add to the buffers,
// so they may overlap and need no time order.
class Mixer {
 public:
  Mixer(int sampleRate, double seconds, std::uint64_t seed)
      : sr_(sampleRate),
        n_(static_cast<std::size_t>(seconds * sampleRate)),
        left(n_, 0.f),
        right(n_, 0.f),
        reverbSend(n_, 0.f),
        delaySend(n_, 0.f),
        noise_(seed) {}

  int sr() const { return sr_; }
  std::size_t size() const { return n_; }

  // A pitched note. `pan` -1..1; sends are fractions of the dry signal.
  void Note(const Patch& p, double start, double duration, double midi, double velocity, double pan,
            double reverb, double delay) {
    const std::size_t s0 = static_cast<std::size_t>(std::llround(start * sr_));
    // Notes that start past the end are dropped. A negative start wraps to a huge index and is
    // dropped as well.
    if (s0 >= n_) return;
    const double total = duration + p.release;
    // The release is added after the duration, and the whole is cut at the end of the buffers so
    // the writes below stay in range.
    const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(total * sr_), n_ - s0);
    const double hz = MidiToHz(midi);
    // Equal-power panning: the squares of the two gains add up to the same sum at any position,
    // with 0.707 each in the centre. A pan outside -1..1 would take the root of a negative number.
    const float gl = static_cast<float>(velocity * p.gain * std::sqrt(0.5 * (1 - pan)));
    const float gr = static_cast<float>(velocity * p.gain * std::sqrt(0.5 * (1 + pan)));
    const float rs = static_cast<float>(reverb), ds = static_cast<float>(delay);
    const double dt = 1.0 / sr_;
    const SineTable& sine = Sine();
    // Staggered start phases keep the three SuperSaw voices from beginning in step; the other
    // waves read ph[0] alone.
    double ph[3] = {0, 0.33, 0.67}, mph = 0;
    // The outer voices sit about ten cents above and below the note, which makes them beat against
    // the middle one.
    const double detune[3] = {1.0, 1.0059, 0.9942};
    Svf filter;
    const double attackK = 1.0 / std::max(p.attack, 1e-4);
    // Per-sample factor: the decaying part falls to 1/e after p.decay seconds, whatever the sample
    // rate. The lower bound avoids dividing by zero.
    const double decayK = std::exp(-dt / std::max(p.decay, 1e-4));
    // A quarter of the release time is the time constant, so the level is down to e^-4, about 2 %,
    // when the note's samples end.
    const double releaseK = std::exp(-dt / std::max(p.release / 4.0, 1e-4));
    double env = 0, decayPart = 1.0;
    bool released = false;
    float relLevel = 0;
    for (std::size_t i = 0; i < len; ++i) {
      const double t = i * dt;
      // Envelope: linear attack, exponential decay to sustain, exponential release.
      if (t < p.attack) {
        env = t * attackK;
      } else if (t < duration) {
        decayPart *= decayK;
        env = p.sustain + (1.0 - p.sustain) * decayPart;
      } else {
        // The level is captured once, at the moment of release, so the fade starts from wherever
        // the envelope stood and does not jump.
        if (!released) {
          released = true;
          relLevel = static_cast<float>(env);
        }
        relLevel *= static_cast<float>(releaseK);
        env = relLevel;
      }
      // Setting the filter costs a sine, so it happens every 32 samples; i = 0 is included, so the
      // first Step has its coefficients. A cutoff of 380 with an envelope of 900 and decay 0.08
      // starts at 1280 Hz and is near 711 Hz after 0.08 s.
      if ((i & 31) == 0) {
        const double fenv = p.cutoffEnv * std::exp(-t / p.cutoffDecay);
        filter.Set(p.cutoff + fenv, sr_, p.resonance);
      }
      double f = hz;
      // Vibrato sets in after 0.15 s, grows to full depth over a third of a second and runs at 5.5
      // Hz. A setting of 0.25 sways the frequency by about 1.4 %.
      if (p.vibrato > 0 && t > 0.15) f *= 1.0 + p.vibrato * 0.0578 * sine(t * 5.5) * std::min(1.0, (t - 0.15) * 3);
      const double inc = f * dt;
      float osc = 0;
      switch (p.wave) {
        case Wave::Sine: osc = sine(ph[0]); break;
        case Wave::Saw: osc = static_cast<float>(2.0 * (ph[0] - std::floor(ph[0])) - 1.0); break;
        case Wave::Square: osc = (ph[0] - std::floor(ph[0])) < 0.5 ? 0.7f : -0.7f; break;
        case Wave::Triangle: {
          double x = ph[0] - std::floor(ph[0]);
          osc = static_cast<float>(x < 0.5 ? 4 * x - 1 : 3 - 4 * x);
          break;
        }
        case Wave::SuperSaw:
          for (int k = 0; k < 3; ++k) osc += static_cast<float>(2.0 * (ph[k] - std::floor(ph[k])) - 1.0);
          osc *= 0.45f;
          break;
        case Wave::Fm: {
          const double index = p.fmIndex * std::exp(-t / p.fmDecay);
          // The sine takes cycles while the index is in radians; 0.159 is about 1 / 2π and
          // converts between them.
          osc = sine(ph[0] + index * sine(mph) * 0.159);
          // The modulator advances by the same increment as the note, so it follows the vibrato
          // and the ratio holds.
          mph += inc * p.fmRatio;
          break;
        }
      }
      for (int k = 0; k < (p.wave == Wave::SuperSaw ? 3 : 1); ++k) ph[k] += inc * detune[k];
      // The envelope is applied after the filter, so the filter's ringing fades out with the note.
      const float y = filter.Step(osc) * static_cast<float>(env);
      const std::size_t j = s0 + i;
      left[j] += y * gl;
      right[j] += y * gr;
      // The sends are mono, so panning shapes the dry signal while the effects spread the sound by
      // themselves.
      reverbSend[j] += y * (gl + gr) * rs;
      delaySend[j] += y * (gl + gr) * ds;
    }
  }

  enum class Drum { Kick, Snare, Clap, HatClosed, HatOpen, Ride, Crash, Shaker, Rim };

  // Like Note, but each drum has its own fixed length and decay, and noise comes from the mixer's
  // shared generator. That makes the exact samples of a hit depend on the hits rendered before it.
  void Hit(Drum d, double time, double velocity, double pan = 0, bool softKick = false) {
    const std::size_t s0 = static_cast<std::size_t>(std::llround(time * sr_));
    if (s0 >= n_) return;
    const double dt = 1.0 / sr_;
    const SineTable& sine = Sine();
    const float gl = static_cast<float>(velocity * std::sqrt(0.5 * (1 - pan)));
    const float gr = static_cast<float>(velocity * std::sqrt(0.5 * (1 + pan)));
    double lenSec = 0.3;
    switch (d) {
      case Drum::Kick: lenSec = 0.45; break;
      case Drum::Snare: lenSec = 0.3; break;
      case Drum::Clap: lenSec = 0.3; break;
      case Drum::HatClosed: lenSec = 0.08; break;
      case Drum::HatOpen: lenSec = 0.35; break;
      case Drum::Ride: lenSec = 0.8; break;
      case Drum::Crash: lenSec = 1.6; break;
      case Drum::Shaker: lenSec = 0.09; break;
      case Drum::Rim: lenSec = 0.06; break;
    }
    // The fade at the end is measured from this full length, not from the possibly shortened `len`
    // below, so a hit cut off by the end of the mix keeps its shape up to the cut.
    const std::size_t fullLen = static_cast<std::size_t>(lenSec * sr_);
    const std::size_t fadeLen = static_cast<std::size_t>(0.02 * sr_);
    const std::size_t len = std::min<std::size_t>(fullLen, n_ - s0);
    // Filter for the noise part, set once per hit because its cutoff does not move. The kick uses
    // its noise unfiltered and falls into the default case.
    Svf f1;
    float reverb = 0.f;
    switch (d) {
      case Drum::Snare: f1.Set(5200, sr_, 0.7); reverb = 0.25f; break;
      case Drum::Clap: f1.Set(1400, sr_, 2.0); reverb = 0.3f; break;
      case Drum::HatClosed: case Drum::HatOpen: case Drum::Shaker: f1.Set(7000, sr_, 0.8); break;
      case Drum::Ride: case Drum::Crash: f1.Set(6000, sr_, 0.7); reverb = 0.2f; break;
      case Drum::Rim: f1.Set(1800, sr_, 3.0); break;
      default: break;
    }
    double phase = 0;
    for (std::size_t i = 0; i < len; ++i) {
      const double t = i * dt;
      float y = 0;
      switch (d) {
        case Drum::Kick: {
          // Pitch sweep from a click down to a sub thump; the sharp start is what onset
          // detection (and the player's ear) locks onto.
          const double hz = (softKick ? 48 : 44) + (softKick ? 70 : 120) * std::exp(-t / 0.035);
          phase += hz * dt;
          y = static_cast<float>(sine(phase) * std::exp(-t / (softKick ? 0.16 : 0.22)));
          // A 4 ms noise burst, faded linearly to zero, adds the click; the next line ramps the
          // first 2 ms up from half level.
          if (t < 0.004) y += noise_() * 0.35f * static_cast<float>(1 - t / 0.004);
          if (t < 0.002) y *= static_cast<float>(t / 0.002 * 0.5 + 0.5);
          y *= 1.1f;
          break;
        }
        case Drum::Snare: {
          phase += 185 * dt;
          float hp;
          f1.Step(noise_(), &hp);
          // A short 185 Hz body under high-passed noise that lasts longer, 75 ms against 45 ms in
          // time constants.
          y = static_cast<float>(0.45 * sine(phase) * std::exp(-t / 0.045) + 0.7 * hp * std::exp(-t / 0.075));
          break;
        }
        case Drum::Clap: {
          // The envelope restarts at 0, 10 and 20 ms, like several hands not quite together, and
          // from 30 ms on a single slower tail takes over.
          const double e = t < 0.03 ? std::exp(-std::fmod(t, 0.01) / 0.003) : std::exp(-(t - 0.03) / 0.08);
          f1.Step(noise_());
          y = static_cast<float>(2.2 * f1.band * e);
          break;
        }
        case Drum::HatClosed: case Drum::HatOpen: case Drum::Shaker: {
          float hp;
          f1.Step(noise_(), &hp);
          // The three sounds share filtered noise and differ in decay; the shaker alone also gets
          // a 12 ms attack, which softens its start.
          const double decay = d == Drum::HatClosed ? 0.022 : d == Drum::HatOpen ? 0.12 : 0.03;
          const double att = d == Drum::Shaker ? std::min(1.0, t / 0.012) : 1.0;
          y = static_cast<float>(0.5 * hp * std::exp(-t / decay) * att);
          break;
        }
        case Drum::Ride: case Drum::Crash: {
          float hp;
          f1.Step(noise_(), &hp);
          // Here phase counts seconds, so multiplying it by a frequency gives cycles for each of
          // the three partials.
          phase += dt;
          const double metal = sine(phase * 3210) * 0.3 + sine(phase * 4570) * 0.25 + sine(phase * 5930) * 0.2;
          const double decay = d == Drum::Ride ? 0.35 : 0.7;
          y = static_cast<float>((0.45 * hp + (d == Drum::Ride ? 0.35 : 0.15) * metal) * std::exp(-t / decay));
          break;
        }
        case Drum::Rim: {
          phase += 820 * dt;
          f1.Step(noise_());
          y = static_cast<float>((0.6 * sine(phase) + 1.5 * f1.band) * std::exp(-t / 0.012));
          break;
        }
      }
      // Fade the last 20 ms so a hit never ends in a click.
      if (i + fadeLen > fullLen) y *= static_cast<float>(fullLen - i) / static_cast<float>(fadeLen);
      const std::size_t j = s0 + i;
      left[j] += y * gl;
      right[j] += y * gr;
      // Kick, hats, shaker and rim leave reverb at zero and stay dry.
      if (reverb > 0) reverbSend[j] += y * (gl + gr) * reverb;
    }
  }

  // Ping-pong delay of the delay send, then a small Schroeder reverb of the reverb send.
  void Effects(double delaySeconds) {
    const std::size_t d = static_cast<std::size_t>(delaySeconds * sr_);
    // A delay of zero, which RenderEffect passes, skips the echoes. So does one as long as the
    // mix, whose repeats would fall past the end.
    if (d > 0 && d < n_) {
      std::vector<float> l(n_, 0.f), r(n_, 0.f);
      for (std::size_t i = 0; i < n_; ++i) {
        const float fromR = i >= d ? r[i - d] : 0.f;
        const float fromL = i >= d ? l[i - d] : 0.f;
        // The send enters on the left and each side feeds the other, so echoes alternate. An input
        // of 1 gives 1 on the left at once, 0.9 on the right after d samples and 0.378 on the left
        // after 2d; the loop gain below 1 makes them die out.
        l[i] = delaySend[i] + fromR * 0.42f;
        r[i] = fromL * 0.9f;
        left[i] += l[i] * 0.28f;
        right[i] += r[i] * 0.28f;
        // Echoes also feed the reverb, so this loop has to finish before the reverb below reads
        // the send.
        reverbSend[i] += (l[i] + r[i]) * 0.08f;
      }
    }
    // The line lengths are given for 44100 Hz; scaling keeps the reverb's timing at other rates,
    // for example 1116 becomes 558 at 22050 Hz.
    const double scale = sr_ / 44100.0;
    for (int ch = 0; ch < 2; ++ch) {
      // The right channel's lines are 23 samples longer before scaling, so one mono send comes out
      // different on each side and sounds wide.
      const int spread = ch == 0 ? 0 : 23;
      const int combLen[4] = {1116 + spread, 1188 + spread, 1277 + spread, 1356 + spread};
      const int apLen[2] = {556 + spread, 441 + spread};
      std::vector<float> comb[4], ap[2];
      std::size_t ci[4] = {0, 0, 0, 0}, ai[2] = {0, 0};
      float damp[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) comb[k].assign(static_cast<std::size_t>(combLen[k] * scale), 0.f);
      for (int k = 0; k < 2; ++k) ap[k].assign(static_cast<std::size_t>(apLen[k] * scale), 0.f);
      std::vector<float>& out = ch == 0 ? left : right;
      for (std::size_t i = 0; i < n_; ++i) {
        const float in = reverbSend[i] * 0.12f;
        float acc = 0;
        for (int k = 0; k < 4; ++k) {
          float& slot = comb[k][ci[k]];
          // The slot is read before it is overwritten, so it still holds what was stored one full
          // line length earlier.
          const float y = slot;
          // A low-pass inside the feedback loop makes high frequencies die faster than low ones;
          // the 0.8 feedback keeps the tail decaying.
          damp[k] = y * 0.6f + damp[k] * 0.4f;
          slot = in + damp[k] * 0.8f;
          if (++ci[k] == comb[k].size()) ci[k] = 0;
          acc += y;
        }
        // Two all-pass stages in series smear the summed comb echoes into a denser tail.
        for (int k = 0; k < 2; ++k) {
          float& slot = ap[k][ai[k]];
          const float b = slot;
          slot = acc + b * 0.5f;
          acc = b - acc;
          if (++ai[k] == ap[k].size()) ai[k] = 0;
        }
        out[i] += acc;
      }
    }
  }

  // Loudness to a common level, then a soft knee that never reaches full scale.
  void Master() {
    double sum = 0;
    for (std::size_t i = 0; i < n_; ++i) sum += left[i] * left[i] + right[i] * right[i];
    const double rms = std::sqrt(sum / std::max<std::size_t>(1, 2 * n_));
    // A nearly silent mix keeps a gain of 1; dividing by its level would blow up rounding noise or
    // divide by zero.
    const float gain = rms > 1e-9 ? static_cast<float>(0.17 / rms) : 1.f;
    // Capped at the length of the mix, so n_ - fade below cannot wrap around.
    const std::size_t fade = std::min<std::size_t>(n_, static_cast<std::size_t>(0.4 * sr_));
    for (int ch = 0; ch < 2; ++ch) {
      std::vector<float>& v = ch == 0 ? left : right;
      for (std::size_t i = 0; i < n_; ++i) {
        float x = v[i] * gain;
        const float a = std::fabs(x);
        // Samples up to 0.7 pass unchanged; above that tanh bends them towards 0.98. An input of
        // 1.0 comes out near 0.92, and the curve meets the straight part with the same slope.
        if (a > 0.7f) x = std::copysign(0.7f + 0.28f * std::tanh((a - 0.7f) / 0.28f), x);
        if (i >= n_ - fade) x *= static_cast<float>(n_ - i) / static_cast<float>(fade);
        v[i] = x;
      }
    }
  }

 private:
  // Members are initialised in declaration order, so the rate and length have to stay above the
  // buffers that are sized from them.
  int sr_;
  std::size_t n_;

 public:
  std::vector<float> left, right, reverbSend, delaySend;

 private:
  Noise noise_;
};

using Drum = Mixer::Drum;

// Sixteen steps per bar; 'x' a hit, 'o' a soft hit.
struct DrumKit {
  // Patterns are indexed by step 0 to 15 without a length check, so each string needs 16
  // characters.
  const char* kick;
  const char* snare;
  const char* hat;
  Drum snareSound = Drum::Snare;
  Drum hatSound = Drum::HatClosed;
  const char* open = "................";
};

DrumKit KitOf(Style style) {
  switch (style) {
    case Style::Pop: return {"x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x."};
    case Style::House: return {"x...x...x...x...", "....x.......x...", "xoxoxoxoxoxoxoxo", Drum::Clap, Drum::HatClosed, "..x...x...x...x."};
    case Style::Ballad: return {"x.......x.......", "....x.......x...", "x.o.x.o.x.o.x.o."};
    case Style::Rock: return {"x......xx.x.....", "....x.......x...", "x.x.x.x.x.x.x.x."};
    case Style::Swing: return {"o...o...o...o...", "....x.......x...", "x...x.x.x...x.x.", Drum::Snare, Drum::Ride};
    case Style::DrumBass: return {"x.........x.....", "....x.......x..o", "x.xox.x.x.xox.x."};
    case Style::Lofi: return {"x......x..x.....", "....x.......x...", "x.x.x.x.x.x.x.x."};
    case Style::Latin: return {"x...x...x...x...", "...x..x....x..x.", "x.x.x.x.x.x.x.x.", Drum::Rim, Drum::Shaker};
  }
  return {"x...x...x...x...", "....x.......x...", "x.x.x.x.x.x.x.x."};
}

// Pop and Ballad get a busier line in choruses; the other styles play one pattern throughout.
const char* BassPattern(Style style, SectionKind kind) {
  const bool chorus = kind == SectionKind::Chorus;
  switch (style) {
    case Style::Pop: return chorus ? "x.x.x.x.x.x.x.x." : "x.....x.x.......";
    case Style::House: return "..x...x...x...x.";
    case Style::Ballad: return chorus ? "x.......x......." : "x...............";
    case Style::Rock: return "x.x.x.x.x.x.x.x.";
    case Style::Swing: return "x...x...x...x...";  // walking
    case Style::DrumBass: return "x.........x.....";
    case Style::Lofi: return "x......x..x.....";
    case Style::Latin: return "x..x..x.x..x..x.";
  }
  return "x.......";
}

struct Instruments {
  Patch bass, pad, keys, lead;
  // Decides the path through Composer::Chords: with sustained pads the keys join in choruses,
  // otherwise they play `stabs` in every section.
  bool padSustained = true;  // else chords are rhythmic stabs
  const char* stabs = "x.......x.......";
};

// Sets common defaults, then lets each style replace parts. Assigning a whole patch resets its
// unlisted fields, so gain and vibrato must be set after it: House's new lead, for instance, loses
// the default vibrato.
Instruments InstrumentsOf(Style style) {
  Instruments in;
  in.bass = {Wave::Saw, 0.004, 0.25, 0.6, 0.05, 380, 900, 0.08, 1.0};
  in.bass.gain = 0.55;
  in.pad = {Wave::SuperSaw, 0.25, 1.0, 0.8, 0.4, 1500, 400, 1.0, 0.7};
  in.pad.gain = 0.10;
  in.keys = {Wave::Fm, 0.002, 0.9, 0.25, 0.35, 5000, 0, 0.2, 0.7, 1.0, 2.2, 0.6};
  in.keys.gain = 0.16;
  in.lead = {Wave::Square, 0.01, 0.3, 0.65, 0.12, 2800, 1500, 0.15, 0.9};
  in.lead.vibrato = 0.25;
  in.lead.gain = 0.2;
  switch (style) {
    case Style::Pop:
      break;
    case Style::House:
      in.padSustained = false;
      in.stabs = "..x...x...x...x.";
      in.keys = {Wave::SuperSaw, 0.003, 0.12, 0.0, 0.08, 2400, 2500, 0.06, 1.1};
      in.keys.gain = 0.14;
      in.lead = {Wave::Saw, 0.005, 0.18, 0.5, 0.1, 2200, 2600, 0.12, 1.2};
      in.lead.gain = 0.13;
      break;
    case Style::Ballad:
      in.padSustained = false;
      // This exact string also makes Chords play single notes in turn instead of whole chords.
      in.stabs = "x.x.x.x.x.x.x.x.";  // arpeggiated piano
      in.keys = {Wave::Fm, 0.002, 1.4, 0.15, 0.6, 6000, 0, 0.2, 0.7, 1.0, 1.8, 0.8};
      in.keys.gain = 0.2;
      // Changes one field and so keeps the default pad's envelope and gain.
      in.pad.cutoff = 1100;
      in.lead = {Wave::Triangle, 0.04, 0.4, 0.75, 0.25, 3000, 600, 0.3, 0.8};
      in.lead.vibrato = 0.35;
      in.lead.gain = 0.28;
      in.bass = {Wave::Triangle, 0.01, 0.8, 0.7, 0.15, 900, 0, 0.1, 0.7};
      in.bass.gain = 0.7;
      break;
    case Style::Rock:
      in.pad = {Wave::SuperSaw, 0.005, 0.3, 0.6, 0.1, 2200, 1200, 0.2, 0.9};
      in.pad.gain = 0.11;
      in.lead = {Wave::Saw, 0.01, 0.3, 0.7, 0.12, 3200, 1200, 0.2, 1.0};
      in.lead.vibrato = 0.4;
      in.lead.gain = 0.15;
      break;
    case Style::Swing:
      in.padSustained = false;
      in.stabs = "x.....x.....x...";
      in.keys = {Wave::Fm, 0.002, 0.5, 0.1, 0.15, 5000, 0, 0.2, 0.7, 1.0, 1.5, 0.3};
      in.keys.gain = 0.2;
      in.lead = {Wave::Fm, 0.002, 0.9, 0.2, 0.3, 7000, 0, 0.2, 0.7, 4.0, 1.2, 0.25};  // vibraphone
      in.lead.gain = 0.3;
      in.bass = {Wave::Triangle, 0.005, 0.35, 0.4, 0.08, 1000, 600, 0.05, 0.8};
      in.bass.gain = 0.8;
      break;
    case Style::DrumBass:
      in.bass = {Wave::Sine, 0.005, 0.6, 0.8, 0.1, 600, 0, 0.1, 0.7};
      in.bass.gain = 0.8;
      in.pad.cutoff = 900;
      in.pad.gain = 0.12;
      in.lead = {Wave::SuperSaw, 0.01, 0.25, 0.6, 0.15, 2600, 1800, 0.2, 1.0};
      in.lead.gain = 0.12;
      break;
    case Style::Lofi:
      in.padSustained = false;
      in.stabs = "x.........x.....";
      in.keys = {Wave::Fm, 0.003, 1.2, 0.3, 0.4, 2600, 0, 0.2, 0.7, 1.0, 1.2, 0.9};
      in.keys.gain = 0.2;
      in.lead = {Wave::Sine, 0.02, 0.4, 0.7, 0.2, 2500, 0, 0.2, 0.7};
      in.lead.vibrato = 0.2;
      in.lead.gain = 0.3;
      in.bass = {Wave::Triangle, 0.01, 0.5, 0.6, 0.1, 700, 0, 0.1, 0.7};
      in.bass.gain = 0.75;
      break;
    case Style::Latin:
      in.padSustained = false;
      in.stabs = "x..x..x...x..x..";
      in.keys = {Wave::Fm, 0.001, 0.25, 0.0, 0.1, 6000, 0, 0.2, 0.7, 3.0, 1.5, 0.1};  // marimba-ish
      in.keys.gain = 0.22;
      in.lead = {Wave::Square, 0.01, 0.25, 0.6, 0.1, 2400, 1200, 0.1, 0.9};
      in.lead.gain = 0.16;
      break;
  }
  return in;
}

// Rhythms of a two-bar melodic phrase: (start step, length in steps), 32 steps.
struct PhraseNote {
  int step, len;
};
// Melody picks these by index, so reordering them changes which rhythms verses, choruses and slow
// songs use. Each ends with a note held to step 32, the end of the phrase.
const std::vector<std::vector<PhraseNote>>& PhraseRhythms() {
  static const std::vector<std::vector<PhraseNote>> r = {
      {{0, 2}, {2, 2}, {4, 4}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 2}, {22, 2}, {24, 8}},
      {{0, 3}, {3, 3}, {6, 2}, {8, 4}, {12, 4}, {16, 2}, {18, 2}, {20, 4}, {24, 8}},
      {{2, 2}, {4, 2}, {6, 2}, {8, 6}, {14, 2}, {16, 2}, {18, 2}, {20, 2}, {22, 2}, {24, 8}},
      {{0, 4}, {4, 4}, {8, 8}, {16, 4}, {20, 2}, {22, 2}, {24, 8}},
      {{0, 3}, {3, 3}, {6, 4}, {10, 2}, {12, 4}, {16, 3}, {19, 3}, {22, 2}, {24, 8}},
      {{0, 6}, {6, 2}, {8, 8}, {16, 6}, {22, 2}, {24, 8}},
  };
  return r;
}

struct MelodyNote {
  int bar, step, len;  // step within the bar's 16, len in sixteenths (may cross bars)
  int pitch;           // MIDI
};

// Keeps a reference to the plan, which must outlive it along with the recipe it points to.
class Composer {
 public:
  // The changed seed separates this random stream from the one PlanSong draws with the plain seed.
  Composer(const SongPlan& plan, const RenderOptions& options)
      : plan_(plan), opt_(options), rng_(plan.recipe->seed ^ 0xA5A5A5A5ull), kit_(KitOf(plan.recipe->style)),
        ins_(InstrumentsOf(plan.recipe->style)), mix_(options.sampleRate, plan.length, plan.recipe->seed) {}

  RenderedSong Render() {
    // The melody is composed whatever the stems and before other parts draw from rng_, so its
    // pitches and rhythm are the same in every stem selection.
    for (const Section& s : plan_.sections) {
      if (s.kind == SectionKind::Verse || s.kind == SectionKind::Chorus || s.kind == SectionKind::Bridge)
        Melody(s);
    }
    for (int bar = 0; bar < plan_.totalBars; ++bar) {
      const Section& s = plan_.SectionAtBar(bar);
      // Either stem enters Drums; the check for each single hit is made in Hit.
      if (opt_.stems & (kStemKick | kStemDrums)) Drums(bar, s);
      if (opt_.stems & kStemBass) Bass(bar, s);
      if (opt_.stems & kStemChords) Chords(bar, s);
    }
    if (opt_.stems & kStemLead) {
      for (const MelodyNote& n : melody_) {
        const int beat = n.bar * 4 + n.step / 4;
        const double t0 = plan_.StepTime(beat, n.step % 4);
        // Counts sixteenths from the start of the song, so notes may cross bars: bar 2, step 12,
        // length 8 ends at 52, which is beat 13, step 0.
        const int endStep = n.bar * 16 + n.step + n.len;
        const double t1 = plan_.StepTime(endStep / 4, endStep % 4);
        const Section& s = plan_.SectionAtBar(n.bar);
        const double vel = (s.kind == SectionKind::Chorus ? 0.95 : 0.8) * rng_.Range(0.9, 1.0);
        // Holding 92 % of the written length leaves a small gap between notes, with at least 0.05
        // s for very short ones.
        mix_.Note(ins_.lead, t0, std::max(0.05, (t1 - t0) * 0.92), n.pitch, vel, 0.1, 0.35, 0.35);
      }
    }
    // Three quarters of a beat, a dotted eighth: 0.375 s at 120 bpm. The recipe's bpm sets it for
    // the whole song, even with a tempo change.
    mix_.Effects(0.75 * 60.0 / plan_.recipe->bpm);
    mix_.Master();
    RenderedSong out;
    out.sampleRate = opt_.sampleRate;
    // The buffers are moved out, so Render works once per Composer.
    out.left = std::move(mix_.left);
    out.right = std::move(mix_.right);
    std::sort(kicks_.begin(), kicks_.end());
    out.kickTimes = std::move(kicks_);
    return out;
  }

 private:
  bool At(const char* pattern, int step) const { return pattern[step] == 'x' || pattern[step] == 'o'; }
  double Vel(const char* pattern, int step) const { return pattern[step] == 'o' ? 0.45 : 1.0; }

  void Drums(int bar, const Section& s) {
    if (s.soft) return;
    const int i = bar - s.startBar;
    const bool last = i == s.bars - 1;
    const bool beforeChorus = last && NextKind(s) == SectionKind::Chorus;
    const bool lofi = plan_.recipe->style == Style::Lofi;
    const double level = s.kind == SectionKind::Chorus ? 1.0 : s.kind == SectionKind::Intro ? 0.7 : 0.85;
    bool kick = true, snare = true, hat = true, open = s.kind == SectionKind::Chorus;
    // In the intro the snare waits for the second half, bars 2 and 3 of four.
    if (s.kind == SectionKind::Intro) snare = i >= s.bars / 2;
    if (s.kind == SectionKind::Bridge) open = false;
    const bool finalBar = s.kind == SectionKind::Outro && last;
    // The bar > 8 test skips the first verse, which follows the four-bar intro, and admits the
    // second, at bar 12 or 20.
    if ((s.kind == SectionKind::Chorus && i == 0) || finalBar || (s.kind == SectionKind::Verse && i == 0 && bar > 8))
      Hit(Drum::Crash, bar * 4, 0, 0.55, -0.3, kStemDrums);
    // The last bar has one kick with the crash and is otherwise left to ring.
    if (finalBar) {
      Hit(Drum::Kick, bar * 4, 0, 1.0, 0, kStemKick);
      return;
    }
    for (int step = 0; step < 16; ++step) {
      const int beat = bar * 4 + step / 4, sub = step % 4;
      if (kick && At(kit_.kick, step)) {
        // Bridges thin the kick to the downbeats.
        if (s.kind != SectionKind::Bridge || step % 8 == 0) Hit(Drum::Kick, beat, sub, Vel(kit_.kick, step) * level, 0, kStemKick, lofi);
      }
      // The last beat before a chorus is a snare fill rising from 0.4 to 0.76. The `continue`
      // drops the normal snare and hats there, while the kick above still plays.
      if (beforeChorus && step >= 12) {
        Hit(kit_.snareSound == Drum::Rim ? Drum::Snare : kit_.snareSound, beat, sub, 0.4 + 0.12 * (step - 12), 0.1, kStemDrums);
        continue;
      }
      if (snare && At(kit_.snare, step)) Hit(kit_.snareSound, beat, sub, 0.8 * Vel(kit_.snare, step) * level, 0.05, kStemDrums);
      if (hat && At(kit_.hat, step)) {
        // The random draw happens before Hit checks the stem, so rendering the kick alone uses up
        // the same draws as rendering the full kit.
        const double v = 0.35 * Vel(kit_.hat, step) * rng_.Range(0.85, 1.0) * level;
        Hit(kit_.hatSound, beat, sub, v, 0.3, kStemDrums);
      }
      if (open && At(kit_.open, step)) Hit(Drum::HatOpen, beat, sub, 0.3, 0.35, kStemDrums);
    }
  }

  // Every drum of the song goes through here. A kick's time is recorded next to its rendering and
  // after the stem check, so without kStemKick the list stays empty.
  void Hit(Drum d, int beat, int sub, double vel, double pan, Stem stem, bool soft = false) {
    if (!(opt_.stems & stem)) return;
    const double t = plan_.StepTime(beat, sub);
    mix_.Hit(d, t, vel, pan, soft);
    if (d == Drum::Kick) kicks_.push_back(t);
  }

  // Sections are matched by start bar, which is unique; the last section has no successor and
  // reports Outro.
  SectionKind NextKind(const Section& s) const {
    for (std::size_t k = 0; k + 1 < plan_.sections.size(); ++k)
      if (plan_.sections[k].startBar == s.startBar) return plan_.sections[k + 1].kind;
    return SectionKind::Outro;
  }

  // Folds the note by octaves into 33..50. The range is wider than an octave, so a fitting octave
  // exists: tonic 57 with 7 semitones gives 52, which becomes 40.
  int BassNote(int semis) const {
    int n = plan_.tonic - 12 + semis;
    while (n > 50) n -= 12;
    while (n < 33) n += 12;
    return n;
  }

  void Bass(int bar, const Section& s) {
    if (s.soft) return;
    const int i = bar - s.startBar;
    // The bass enters halfway through the intro, together with the snare.
    if (s.kind == SectionKind::Intro && i < s.bars / 2) return;
    const Chord& c = plan_.chords[bar];
    const Style style = plan_.recipe->style;
    if (s.kind == SectionKind::Outro && i == s.bars - 1) {
      Note(ins_.bass, bar, 0, 16, BassNote(c.root), 0.9, 0, 0.05);
      return;
    }
    if (style == Style::Swing) {
      // Walking line: root, third, fifth, then a chromatic approach to the next root.
      const Chord& next = plan_.chords[std::min(bar + 1, plan_.totalBars - 1)];
      const int root = BassNote(c.root);
      const int target = BassNote(next.root);
      // Intervals come from the chord's own tones: root 40 with tones 0, 4, 7 gives 40, 44, 47. If
      // the next root is 45, the last note is 44, a semitone below it; a target at or below the
      // root is approached from above.
      const int notes[4] = {root, root + (c.tones[1] - c.tones[0]), root + (c.tones[2] - c.tones[0]),
                            target + (target > root ? -1 : 1)};
      for (int b = 0; b < 4; ++b) Note(ins_.bass, bar, b * 4, 4, notes[b], b == 0 ? 0.95 : 0.8, 0, 0.03);
      return;
    }
    const char* pat = BassPattern(style, s.kind);
    for (int step = 0; step < 16; ++step) {
      if (!At(pat, step)) continue;
      // A note lasts until the next hit or the end of the bar, so "x.....x.x......." gives lengths
      // 6, 2 and 8.
      int len = 1;
      while (step + len < 16 && !At(pat, step + len)) ++len;
      // Pop and rock push an octave on the off-beats in choruses.
      int note = BassNote(c.root);
      if ((style == Style::Pop || style == Style::Rock) && s.kind == SectionKind::Chorus && step % 4 == 2) note += 12;
      // The Latin pattern takes the chord's fifth on step 6; BassNote folds it back into the bass
      // range.
      if (style == Style::Latin && step == 6) note = BassNote(c.tones[2] % 12);
      // House bass is staccato so it never smears the next kick.
      const double gate = style == Style::House ? 0.45 : style == Style::Rock ? 0.7 : 0.92;
      Note(ins_.bass, bar, step, len * gate, note, step == 0 ? 1.0 : 0.85, 0, 0.03);
    }
  }

  std::vector<int> Voicing(const Chord& c) const {
    // Close voicing around the tonic, kept in one octave so chord changes move little.
    std::vector<int> v;
    // Tones more than 10 semitones above the tonic drop an octave: with tonic 57, tones 7, 11, 14
    // become 64, 56, 59.
    for (int t : c.tones) {
      int n = plan_.tonic + t;
      while (n > plan_.tonic + 10) n -= 12;
      v.push_back(n);
    }
    // Folding breaks the ascending order, and Chords uses the index for panning and arpeggios.
    std::sort(v.begin(), v.end());
    return v;
  }

  void Chords(int bar, const Section& s) {
    const int i = bar - s.startBar;
    const Chord& c = plan_.chords[bar];
    const auto voicing = Voicing(c);
    double level = s.kind == SectionKind::Chorus ? 1.0 : s.kind == SectionKind::Bridge ? 0.8 : 0.75;
    // A soft intro swells bar by bar; over four bars the level goes 0.5, 0.65, 0.8, 0.95.
    if (s.soft) level = 0.35 + 0.6 * (i + 1) / s.bars;
    const bool finalBar = s.kind == SectionKind::Outro && i == s.bars - 1;
    // The closing bar holds pad and keys together in every style, whatever padSustained says.
    if (finalBar) {
      for (std::size_t k = 0; k < voicing.size(); ++k) {
        Note(ins_.pad, bar, 0, 16, voicing[k], 0.9, k % 2 ? 0.4 : -0.4, 0.5);
        Note(ins_.keys, bar, 0, 16, voicing[k], 0.8, k % 2 ? -0.3 : 0.3, 0.4);
      }
      return;
    }
    // Sustained pads under everything except the busiest rhythmic styles' verses.
    const bool pad = ins_.padSustained || s.soft || s.kind == SectionKind::Bridge || s.kind == SectionKind::Chorus;
    if (pad) {
      for (std::size_t k = 0; k < voicing.size(); ++k)
        Note(ins_.pad, bar, 0, 16, voicing[k], 0.8 * level,
             k % 2 ? 0.45 : -0.45, 0.5);
    }
    if (s.soft && ins_.padSustained) return;
    const char* stabs = ins_.stabs;
    if (ins_.padSustained && s.kind == SectionKind::Chorus) stabs = "x.x.x.x.x.x.x.x.";  // arpeggio over the pad
    if (ins_.padSustained && s.kind != SectionKind::Chorus) return;
    // Compared by text, so both the chorus pattern set above and Ballad's own stabs count as
    // arpeggios.
    const bool arpeggio = std::strcmp(stabs, "x.x.x.x.x.x.x.x.") == 0;
    int arp = 0;
    for (int step = 0; step < 16; ++step) {
      if (!At(stabs, step)) continue;
      int len = 1;
      while (step + len < 16 && !At(stabs, step + len)) ++len;
      if (arpeggio) {
        static constexpr int kOrder[] = {0, 2, 1, 3, 2, 1, 0, 2};
        // The modulo keeps the index valid for chords of any size the plan makes.
        const std::size_t idx = kOrder[arp++ % 8] % voicing.size();
        // `arp` was already advanced on the line above, so the third of every four notes is the
        // one raised an octave.
        const int octave = (arp % 4 == 3) ? 12 : 0;
        // Each note is held half as long again as its slot, so neighbours overlap like a pedalled
        // piano.
        Note(ins_.keys, bar, step, len * 1.5, voicing[idx] + octave, 0.7 * level, idx % 2 ? 0.35 : -0.35, 0.3);
      } else {
        for (std::size_t k = 0; k < voicing.size(); ++k)
          Note(ins_.keys, bar, step, len * 0.9, voicing[k], 0.75 * level, k % 2 ? 0.3 : -0.3, 0.25);
      }
    }
  }

  // The start is swung, but the end is a plain beat position because lengths may be fractional:
  // bar 1, step 4, length 1.8 runs to beat 5.45. The delay send is zero; in a song the lead is the
  // part that feeds the echoes.
  void Note(const Patch& p, int bar, int step, double lenSteps, int midi, double vel, double pan, double reverb) {
    const int beat = bar * 4 + step / 4;
    const double t0 = plan_.StepTime(beat, step % 4);
    const double endPos = bar * 4 + (step + lenSteps) / 4.0;
    const double t1 = plan_.tempo.TimeAt(endPos);
    mix_.Note(p, t0, std::max(0.03, t1 - t0), midi, vel, pan, reverb, 0);
  }

  // Melody by two-bar phrases over the chords: chord tones on strong steps, scale steps between.
  void Melody(const Section& s) {
    const bool chorus = s.kind == SectionKind::Chorus;
    const auto& rhythms = PhraseRhythms();
    // Below 95 bpm one set of rhythms serves verses, choruses and bridges alike.
    const bool slow = plan_.recipe->bpm < 95;
    auto pick = [&] {
      static constexpr int kChorus[] = {0, 1, 2, 4};
      static constexpr int kVerse[] = {1, 3, 4, 5};
      static constexpr int kSlow[] = {0, 1, 2, 4, 3};
      if (slow) return kSlow[rng_.Below(5)];
      return chorus ? kChorus[rng_.Below(4)] : kVerse[rng_.Below(4)];
    };
    const int base = chorus ? 5 : 2;  // scale-degree index of the phrase's centre
    const int phrases = s.bars / 2;
    // Two phrase shapes per section; the form is A B A B' (or A B for short sections).
    std::vector<MelodyNote> shapes[2];
    // The two shapes are written against the section's first four bars. Reusing them four bars
    // later still fits because the chord progressions repeat every four bars.
    for (int k = 0; k < 2 && k < phrases; ++k) shapes[k] = Phrase(s.startBar + 2 * k, rhythms[pick()], base);
    for (int p = 0; p < phrases; ++p) {
      // A copy, so shifting bars or changing the last pitch leaves the shape intact for its next
      // use.
      std::vector<MelodyNote> notes = shapes[p % 2];
      if (s.kind == SectionKind::Bridge && p % 2 == 1) continue;  // the bridge breathes
      // Shape 1 already starts two bars in, so phrases 2 and 3 both move by four bars and land at
      // bars 4 and 6 of the section.
      for (auto& n : notes) n.bar += 2 * (p - p % 2);
      // Four-bar sections have two phrases and skip this; in eight-bar ones it changes the fourth.
      if (p == phrases - 1 && p >= 2) {
        // Variation at the end of the section: the last note resolves to the tonic.
        notes.back().pitch = NearestTonic(notes.back().pitch);
      }
      for (const auto& n : notes)
        if (n.bar < s.startBar + s.bars) melody_.push_back(n);
    }
  }

  // Degree 0 is an octave above the tonic. Negative degrees need division that rounds down: -1
  // gives octave -1 and scale entry 6, one step below degree 0, and -7 gives octave -1 and entry
  // 0.
  int DegreeToMidi(int degree) const {
    const int oct = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    const int d = degree - 7 * oct;
    return plan_.tonic + 12 + 12 * oct + plan_.scale[d];
  }

  // The strict comparison keeps the earlier candidate on a tie: with tonic 57, note 63 is equally
  // far from 57 and 69 and resolves to 69.
  int NearestTonic(int midi) const {
    int best = plan_.tonic + 12;
    for (int o = -2; o <= 3; ++o) {
      const int n = plan_.tonic + 12 * o;
      if (std::abs(n - midi) < std::abs(best - midi)) best = n;
    }
    return best;
  }

  bool IsChordTone(int degree, const Chord& c) const {
    // Adding 12 before the second modulo keeps the pitch class in 0..11 for notes below the tonic,
    // where % gives a negative result.
    const int pc = ((DegreeToMidi(degree) - plan_.tonic) % 12 + 12) % 12;
    for (int t : c.tones)
      if (t % 12 == pc) return true;
    return false;
  }

  // A random walk on scale degrees: it starts within one step of `base`, moves one or two steps
  // per note, turns round at the limits, and lands on chord tones at the strong places.
  std::vector<MelodyNote> Phrase(int startBar, const std::vector<PhraseNote>& rhythm, int base) {
    std::vector<MelodyNote> out;
    int degree = base + static_cast<int>(rng_.Below(3)) - 1;
    int direction = rng_.Chance(0.5) ? 1 : -1;
    for (std::size_t k = 0; k < rhythm.size(); ++k) {
      const PhraseNote& pn = rhythm[k];
      const int bar = startBar + pn.step / 16;
      const Chord& c = plan_.chords[std::min(bar, plan_.totalBars - 1)];
      // Strong means steps 0, 8, 16 and 24, plus the last note of the phrase.
      const bool strong = pn.step % 8 == 0 || k + 1 == rhythm.size();
      if (k > 0) {
        const int move = rng_.Chance(0.7) ? 1 : 2;
        degree += direction * move;
        // The turn takes effect with the next note, since this one has already moved.
        if (rng_.Chance(0.25)) direction = -direction;
      }
      // In a chorus, base 5 limits the walk to degrees 2..9; elsewhere base 2 gives -1..6. Turning
      // the direction keeps the line from sticking to the edge.
      if (degree > base + 4) direction = -1, degree = base + 4;
      if (degree < base - 3) direction = 1, degree = base - 3;
      if (strong) {
        // Snap to the nearest chord tone.
        for (int d = 0; d <= 3; ++d) {
          // The current direction is tried first at each distance: on a tonic triad, degree 5
          // heading up rejects 6 and settles on 4. This runs after the limits, so it may step
          // slightly past them.
          if (IsChordTone(degree + d * direction, c)) { degree += d * direction; break; }
          if (IsChordTone(degree - d * direction, c)) { degree -= d * direction; break; }
        }
      }
      out.push_back({bar, pn.step % 16, pn.len, DegreeToMidi(degree)});
    }
    return out;
  }

  const SongPlan& plan_;
  RenderOptions opt_;
  Rng rng_;
  DrumKit kit_;
  Instruments ins_;
  Mixer mix_;
  std::vector<double> kicks_;
  std::vector<MelodyNote> melody_;
};

}  // namespace

// A new Composer per call starts from the same seeds, so equal plans and options give equal
// samples.
RenderedSong RenderSong(const SongPlan& plan, const RenderOptions& options) {
  return Composer(plan, options).Render();
}

// Returns mono samples, or an empty vector for an unknown name. `name` must not be null, as it is
// copied into a string.
std::vector<float> RenderEffect(const char* name, int sampleRate) {
  struct Tone {
    double start, length, midi, vel;
  };
  std::vector<Tone> tones;
  // With sustain 0 these notes are short plucks that fade even while held; NewSongUnlock replaces
  // the patch with a longer one.
  Patch p{Wave::Fm, 0.001, 0.12, 0.0, 0.05, 7000, 0, 0.2, 0.7, 2.0, 1.5, 0.05};
  double seconds = 0.2;
  const std::string n = name;
  if (n == "se_bt") {
    tones = {{0, 0.05, 84, 0.8}};
    seconds = 0.15;
  } else if (n == "se_bt_ok") {
    tones = {{0, 0.06, 79, 0.7}, {0.07, 0.1, 86, 0.8}};
    seconds = 0.35;
  } else if (n == "se_bt_cancel") {
    tones = {{0, 0.06, 81, 0.7}, {0.07, 0.1, 74, 0.7}};
    seconds = 0.35;
  } else if (n == "NewSongUnlock") {
    p = {Wave::Fm, 0.002, 0.5, 0.1, 0.4, 8000, 0, 0.2, 0.7, 3.0, 1.2, 0.3};
    // Three rising notes, then three at once at 0.3 s; the 1.4 s length leaves room for their
    // release and the reverb.
    tones = {{0, 0.12, 72, 0.7}, {0.1, 0.12, 76, 0.7}, {0.2, 0.12, 79, 0.75}, {0.3, 0.5, 84, 0.9},
             {0.3, 0.5, 88, 0.5}, {0.3, 0.5, 91, 0.4}};
    seconds = 1.4;
  } else {
    return {};
  }
  Mixer mix(sampleRate, seconds, 7);
  for (const Tone& t : tones) mix.Note(p, t.start, t.length, t.midi, t.vel, 0, 0.3, 0);
  // Zero delay leaves just the reverb. Master is not used here; the peak scaling below sets the
  // level instead.
  mix.Effects(0);
  std::vector<float> out(mix.size());
  // Starts above zero so that a silent result does not divide by zero.
  float peak = 1e-6f;
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = 0.5f * (mix.left[i] + mix.right[i]);
    peak = std::max(peak, std::fabs(out[i]));
  }
  // A 20 ms fade, 882 samples at 44100 Hz, so that cutting off the reverb tail does not click.
  const std::size_t fade = std::min<std::size_t>(out.size(), sampleRate / 50);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] *= 0.7f / peak;
    if (i >= out.size() - fade) out[i] *= static_cast<float>(out.size() - i) / static_cast<float>(fade);
  }
  return out;
}

}  // namespace kelvora::content
