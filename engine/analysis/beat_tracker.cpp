// SPDX-License-Identifier: MIT
// BeatTracker on FFTW: log-magnitude spectral flux every 10 ms, tempo from the comb-filtered
// autocorrelation of the last seconds of flux with its octave chosen from where the onsets fall,
// phase from the broadband and kick-band flux at past beat positions.
#include "engine/analysis/beat_tracker.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "engine/audio/audio_clip.h"

namespace engine {

// FFTW's planner is not thread-safe; plans are made rarely, so one lock is enough.
std::mutex& FftwPlannerMutex() {
  static std::mutex m;
  return m;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

int NextPow2(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

struct BeatTracker::Impl {
  static constexpr int kBands = BeatTracker::kSpectrumBands;
  BeatTrackerOptions options;
  int frameSize = 2048;
  int hop = 441;
  double hopSec = 0.01;

  // Analysis buffers.
  std::vector<float> ring;  // the last frameSize samples, ring-indexed by `consumed`
  std::vector<float> window;
  float* fftIn = nullptr;
  fftwf_complex* fftOut = nullptr;
  fftwf_plan plan = nullptr;
  std::vector<float> logMag;
  std::vector<float> prevLevels;
  int fluxBins = 0;
  // The kick's band, [kickLo, kickHi) in bins: its flux on linear magnitudes, where a kick
  // stands well above the bass notes that share the band.
  int kickLo = 1, kickHi = 2;
  std::vector<float> prevMag;
  static constexpr float kCompression = 1000.0f;
  // Octave choice: a period is halved when its two half-period phases are struck evenly enough,
  // doubled when its off-beats are too weak at twice the period; a move away from the current
  // period needs the margin too. The halving also needs the autocorrelation to back the shorter
  // lag.
  static constexpr double kOctaveMargin = 0.05;
  static constexpr double kHalfLagSupport = 0.6;
  // How evenly a period's two halves must be struck to be heard as two beats: kSplitAt120 when
  // the faster tempo is 120 BPM, kSplitSlope more per octave above it. Up to a brisk tempo a
  // fair backbeat is enough; only a very even pulse makes a very fast one.
  static constexpr double kSplitAt120 = 0.05, kSplitSlope = 0.9;
  // A phase that carries on from the last beat wins unless another scores this much better.
  static constexpr double kStayBonus = 0.35;
  // Each band's phase clarity is smoothed with this weight per frame (about a second).
  static constexpr double kClaritySmoothing = 0.01;
  // No beat once nothing in the last kQuietBeats beats reaches kQuietLevel of the strongest
  // onset heard, which is forgotten slowly (by kLoudestFading per frame, e^-1 in 20 s) so that a
  // hiss after the music does not become the measure.
  static constexpr double kQuietBeats = 3.5, kQuietLevel = 0.1, kLoudestFading = 0.9995;
  std::vector<float> spectrum;
  std::vector<int> bandEdges;

  // Stream state.
  std::int64_t consumed = 0;
  int hopFill = 0;
  std::vector<float> onsets;    // raw flux per frame
  std::vector<float> envelope;  // flux less its recent mean, never negative
  double runningMean = 0;
  double kickMean = 0;
  double fullClarity = 0.5, kickClarity = 0.5;
  double loudest = 0;  // the strongest onset heard, slowly forgotten
  std::vector<float> kickEnv;  // kick-band flux less its recent mean, never negative

  // Tempo and phase.
  double period = 0;     // frames per beat; 0 = no tempo
  double acfPeriod = 0;  // the autocorrelation's period, before the choice of octave
  double lastBeat = -std::numeric_limits<double>::infinity();  // seconds
  bool havePending = false;
  double pending = 0;  // seconds
  std::int64_t pendingSample = 0;

  explicit Impl(BeatTrackerOptions o) : options(o) {
    if (options.sampleRate < 1000) options.sampleRate = 1000;
    options.minBpm = std::clamp(options.minBpm, 20.0, 400.0);
    options.maxBpm = std::clamp(options.maxBpm, options.minBpm + 1, 600.0);
    const int sr = options.sampleRate;
    hop = std::max(1, static_cast<int>(std::lround(sr / 100.0)));
    hopSec = static_cast<double>(hop) / sr;
    frameSize = NextPow2(static_cast<int>(std::lround(sr * 0.046)));
    ring.assign(frameSize, 0.0f);
    window.resize(frameSize);
    for (int i = 0; i < frameSize; ++i) window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / frameSize));
    const int bins = frameSize / 2 + 1;
    logMag.assign(bins, 0.0f);
    spectrum.assign(kBands, 0.0f);
    prevLevels.assign(bins, 0.0f);
    prevMag.assign(bins, 0.0f);
    fluxBins = std::min(bins, static_cast<int>(12000.0 * frameSize / sr) + 1);
    kickLo = std::clamp(static_cast<int>(std::ceil(40.0 * frameSize / sr)), 1, bins - 1);
    kickHi = std::clamp(static_cast<int>(std::floor(150.0 * frameSize / sr)) + 1, kickLo + 1, bins);
    // Log-spaced bands from 40 Hz to 16 kHz (or Nyquist), each at least one bin wide.
    const double lo = 40.0, hi = std::min(16000.0, sr / 2.0);
    bandEdges.resize(kBands + 1);
    for (int b = 0; b <= kBands; ++b) {
      const double f = lo * std::pow(hi / lo, static_cast<double>(b) / kBands);
      bandEdges[b] = std::clamp(static_cast<int>(f * frameSize / sr), 1, bins - 1);
      if (b > 0 && bandEdges[b] <= bandEdges[b - 1]) bandEdges[b] = std::min(bins - 1, bandEdges[b - 1] + 1);
    }
    std::lock_guard lock(FftwPlannerMutex());
    fftIn = fftwf_alloc_real(frameSize);
    fftOut = fftwf_alloc_complex(bins);
    plan = fftwf_plan_dft_r2c_1d(frameSize, fftIn, fftOut, FFTW_ESTIMATE);
  }

  ~Impl() {
    std::lock_guard lock(FftwPlannerMutex());
    if (plan) fftwf_destroy_plan(plan);
    if (fftIn) fftwf_free(fftIn);
    if (fftOut) fftwf_free(fftOut);
  }

  void Reset() {
    std::fill(ring.begin(), ring.end(), 0.0f);
    std::fill(prevLevels.begin(), prevLevels.end(), 0.0f);
    std::fill(prevMag.begin(), prevMag.end(), 0.0f);
    std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    consumed = 0;
    hopFill = 0;
    onsets.clear();
    envelope.clear();
    runningMean = 0;
    kickMean = 0;
    fullClarity = kickClarity = 0.5;
    loudest = 0;
    kickEnv.clear();
    period = 0;
    acfPeriod = 0;
    lastBeat = -std::numeric_limits<double>::infinity();
    havePending = false;
  }

  // Stream time of frame k's onset value: the centre of its window, less a little, since the
  // flux rises while an attack enters the window, before the attack reaches the centre.
  double FrameTime(double k) const {
    return ((k + 1) * hop - frameSize / 2.0) / options.sampleRate - 0.004;
  }

  void AnalyseFrame() {
    const int start = static_cast<int>(consumed % frameSize);  // the oldest sample
    for (int i = 0; i < frameSize; ++i) fftIn[i] = ring[(start + i) % frameSize] * window[i];
    fftwf_execute(plan);
    const float norm = 2.0f / frameSize;
    const int bins = frameSize / 2 + 1;
    for (int k = 0; k < bins; ++k) {
      const float re = fftOut[k][0], im = fftOut[k][1];
      logMag[k] = std::sqrt(re * re + im * im) * norm;
    }
    float flux = 0;
    for (int k = 1; k < fluxBins; ++k) {
      const float level = std::log1p(kCompression * logMag[k]);
      flux += std::max(0.0f, level - prevLevels[k]);
      prevLevels[k] = level;
    }
    for (int b = 0; b < kBands; ++b) {
      float sum = 0;
      const int lo = bandEdges[b], hi = std::max(bandEdges[b] + 1, bandEdges[b + 1]);
      for (int k = lo; k < hi; ++k) sum += prevLevels[k];
      spectrum[b] = sum / (hi - lo) / std::log1p(kCompression);
    }
    float kick = 0;
    for (int k = kickLo; k < kickHi; ++k) {
      kick += std::max(0.0f, logMag[k] - prevMag[k]);
      prevMag[k] = logMag[k];
    }
    onsets.push_back(flux);
    // A slow running mean takes out the steady wash of pads and reverb.
    runningMean += (flux - runningMean) * 0.05;
    const double full = std::max(0.0, flux - runningMean);
    envelope.push_back(static_cast<float>(full));
    loudest = std::max(loudest * kLoudestFading, full);
    kickMean += (kick - kickMean) * 0.05;
    kickEnv.push_back(static_cast<float>(std::max(0.0, kick - kickMean)));
    const auto k = static_cast<std::int64_t>(envelope.size()) - 1;
    if (k % 4 == 0) UpdateTempo();
    UpdatePhase(true);
  }

  static double Env(const std::vector<float>& e, double index) {
    if (index < 0) return 0;
    const auto i = static_cast<std::size_t>(index);
    if (i + 1 >= e.size()) return i < e.size() ? e[i] : 0;
    const double f = index - i;
    return e[i] * (1 - f) + e[i + 1] * f;
  }

  static double Peak(const std::vector<float>& e, double index) {
    return std::max({Env(e, index - 1), Env(e, index), Env(e, index + 1)});
  }

  // How well beats at frames b, b - p, b - 2p ... (weights 1, w, w^2 ..., down to `from`) fit:
  // broadband flux alone locks to loud off-beat hats and rims, the kick band alone to off-beat
  // kicks and bass notes; a phase is scored on both, the two sums multiplied.
  struct Fit {
    double full = 0, kick = 0;
  };
  Fit FitAt(double b, double p, double from, double w, bool peaks) const {
    Fit f;
    double g = 1;
    for (; b >= from; b -= p, g *= w) {
      f.full += g * (peaks ? Peak(envelope, b) : Env(envelope, b));
      f.kick += g * (peaks ? Peak(kickEnv, b) : Env(kickEnv, b));
    }
    return f;
  }

  // How strongly a `p`-frame pulse over frames [from, newest] is split in two: the onset
  // strength of the best pair of phases half a period apart, the weaker of the two against the
  // strongest phase of all. Near 0 when `p` is one beat, near 1 when it spans two equal beats.
  double MidRatio(double p, int from) const {
    const double k = static_cast<double>(envelope.size()) - 1;
    const int half = std::max(1, static_cast<int>(std::ceil(p / 2)));
    std::vector<Fit> a(half), b(half);
    double kickMax = 0;
    for (int d = 0; d < half; ++d) {
      a[d] = FitAt(k - d, p, from + p, 1, true);
      b[d] = FitAt(k - d - p / 2, p, from + p / 2, 1, true);
      kickMax = std::max({kickMax, a[d].kick, b[d].kick});
    }
    const double floor = 0.1 * kickMax + 1e-12;
    auto strength = [&](const Fit& f) { return std::sqrt(f.full * (f.kick + floor)); };
    double strongest = 0, bestPair = 0;
    for (int d = 0; d < half; ++d) {
      const double x = strength(a[d]), y = strength(b[d]);
      strongest = std::max({strongest, x, y});
      bestPair = std::max(bestPair, std::min(x, y));
    }
    return strongest > 0 ? bestPair / strongest : 0;
  }

  // The octave of `p` whose off-beats are weak while its half tempo's off-beats are strong; a
  // move away from the current period needs a clear margin, so the tempo does not flicker.
  template <class Comb>
  double ChooseOctave(double p, int from, const Comb& comb) const {
    const double shortest = 60.0 / options.maxBpm / hopSec, longest = 60.0 / options.minBpm / hopSec;
    auto isCurrent = [&](double q) { return period > 0 && std::abs(q - period) <= 0.08 * period; };
    // The faster of the pair q, q / 2 must split q's period the more evenly the faster it is.
    auto split = [&](double q) {
      const double fasterBpm = 60.0 / (q / 2 * hopSec);
      return std::clamp(kSplitAt120 + kSplitSlope * std::log2(fasterBpm / 120.0), 0.2, 0.9);
    };
    auto threshold = [&](double q, bool towardsCurrent, bool faster) {
      const double margin = towardsCurrent ? -kOctaveMargin : kOctaveMargin;
      return faster ? split(q) + margin : split(q) - margin;
    };
    bool moved = false;
    while (p / 2 >= shortest * 0.98 && comb(p / 2) >= kHalfLagSupport * comb(p) &&
           MidRatio(p, from) >= threshold(p, isCurrent(p / 2), true)) {
      p /= 2;
      moved = true;
    }
    if (!moved)
      while (p * 2 <= longest * 1.02 && MidRatio(p * 2, from) < threshold(p * 2, isCurrent(p * 2), false)) p *= 2;
    return p;
  }

  void UpdateTempo() {
    const int n = static_cast<int>(envelope.size());
    const int maxWindow = static_cast<int>(6.0 / hopSec);
    const int minWindow = static_cast<int>(1.5 / hopSec);
    if (n < minWindow) return;
    const int m = std::min(n, maxWindow);
    const float* e = envelope.data() + (n - m);
    const int from = n - m;
    const int lagMin = std::max(2, static_cast<int>(std::floor(60.0 / options.maxBpm / hopSec)));
    const int lagMax = std::min(m / 2, static_cast<int>(std::ceil(60.0 / options.minBpm / hopSec)));
    if (lagMax <= lagMin + 2) return;
    double energy = 0;
    for (int i = 0; i < m; ++i) energy += static_cast<double>(e[i]) * e[i];
    if (energy <= 1e-9 * m) {
      period = acfPeriod = 0;
      return;
    }
    const int maxLag = std::min(m - 1, lagMax * 4 + 2);
    std::vector<double> acf(maxLag + 1, 0.0);
    for (int lag = lagMin; lag <= maxLag; ++lag) {
      double s = 0;
      for (int i = lag; i < m; ++i) s += static_cast<double>(e[i]) * e[i - lag];
      acf[lag] = s / (m - lag);
    }
    auto comb = [&](double lag) {
      double s = 0, w = 0;
      for (int mult = 1; mult <= 4; ++mult) {
        const double l = lag * mult;
        if (l + 1 > maxLag) break;
        const int li = static_cast<int>(l);
        const double f = l - li;
        s += acf[li] * (1 - f) + acf[li + 1] * f;
        w += 1;
      }
      // A mild preference for tempos near 120 BPM settles the octave when the pulse is ambiguous.
      const double octaves = std::log2(lag * hopSec / 0.5);
      return (w > 0 ? s / std::sqrt(w) : 0) * std::exp(-0.5 * octaves * octaves / (1.2 * 1.2));
    };
    // Searched on a grid finer than a frame: the comb's fourth tooth lands four times as far
    // from an autocorrelation peak as the first does.
    constexpr double kLagStep = 0.25;
    double best = 0, bestScore = 0;
    for (double lag = lagMin; lag <= lagMax; lag += kLagStep) {
      const double sc = comb(lag);
      if (sc > bestScore) {
        bestScore = sc;
        best = lag;
      }
    }
    if (best == 0) return;
    double refined = best;
    if (best > lagMin && best + kLagStep <= lagMax) {
      const double a = comb(best - kLagStep), b = bestScore, c = comb(best + kLagStep);
      const double den = a - 2 * b + c;
      if (den < 0) refined = best + kLagStep * std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
    }
    const double mean = energy / m;
    if (bestScore < 0.05 * mean) {  // no periodicity worth following
      period = acfPeriod = 0;
      return;
    }
    // Keep the current tempo unless another is clearly better: beats do not wobble on ties.
    if (!(acfPeriod > 0 && std::abs(refined - acfPeriod) > 0.04 * acfPeriod && comb(acfPeriod) > 0.85 * bestScore))
      acfPeriod = acfPeriod > 0 && std::abs(refined - acfPeriod) <= 0.04 * acfPeriod ? 0.7 * acfPeriod + 0.3 * refined
                                                                                      : refined;
    // The autocorrelation is often as strong at two beats as at one; the octave is chosen from
    // where the onsets fall instead.
    period = ChooseOctave(acfPeriod, from, comb);
  }

  void UpdatePhase(bool newFrame) {
    if (period <= 0) {
      havePending = false;
      return;
    }
    const double k = static_cast<double>(envelope.size()) - 1;
    const int span = std::max(1, static_cast<int>(std::ceil(period)));
    const int beatsBack = std::max(2, static_cast<int>(4.0 / (period * hopSec)));
    std::vector<Fit> fits(span);
    for (int d = 0; d < span; ++d) fits[d] = FitAt(k - d, period, k - d - (beatsBack - 0.5) * period, 0.85, false);
    // Each band's say is how clearly one phase stands out in it: the broadband flux is flat
    // across phases under steady off-beat hats, the kick band under syncopated kicks.
    auto clarity = [&](double Fit::*band, double& top) {
      int best = 0;
      top = 0;
      for (int d = 0; d < span; ++d)
        if (fits[d].*band > top) top = fits[d].*band, best = d;
      double rival = 0;
      for (int d = 0; d < span; ++d) {
        const int apart = std::min(std::abs(d - best), span - std::abs(d - best));
        if (apart > span / 8) rival = std::max(rival, fits[d].*band);
      }
      return top > 0 ? 1 - rival / top : 0.0;
    };
    double fullTop = 0, kickTop = 0;
    const double fullNow = clarity(&Fit::full, fullTop), kickNow = clarity(&Fit::kick, kickTop);
    // Smoothed over a few seconds: a syncopated kick line lines up with one phase now and then.
    if (newFrame) {
      fullClarity += (fullNow - fullClarity) * kClaritySmoothing;
      kickClarity += (kickNow - kickClarity) * kClaritySmoothing;
    }
    const double fullSay = fullClarity, kickSay = kickClarity;
    double bestScore = -1, bestB = k;
    for (int d = 0; d < span; ++d) {
      double s = (fullTop > 0 ? fullSay * fits[d].full / fullTop : 0) + (kickTop > 0 ? kickSay * fits[d].kick / kickTop : 0);
      // The beat keeps its phase unless another is clearly better: one loud off-beat fill must
      // not move a single beat.
      if (std::isfinite(lastBeat)) {
        const double off = (FrameTime(k - d) - lastBeat) / (period * hopSec);
        if (std::abs(off - std::round(off)) < 0.1) s *= 1 + kStayBonus;
      }
      if (s > bestScore) {
        bestScore = s;
        bestB = k - d;
      }
    }
    if (bestScore <= 0) {
      havePending = false;
      return;
    }
    // Once the onsets have died away (a song's last chord ringing out) no beat is predicted.
    {
      const int n = static_cast<int>(envelope.size());
      const int recent = std::min(n, static_cast<int>(std::ceil(kQuietBeats * period)));
      const float recentMax = *std::max_element(envelope.end() - recent, envelope.end());
      if (recentMax <= kQuietLevel * loudest) {
        havePending = false;
        return;
      }
    }
    const double periodSec = period * hopSec;
    double next = FrameTime(bestB + period);
    while (next < lastBeat + 0.6 * periodSec) next += periodSec;
    pending = next;
    pendingSample = static_cast<std::int64_t>(std::ceil(next * options.sampleRate));
    havePending = true;
  }

  int Process(std::span<const float> mono, const std::function<void(double)>& onBeat) {
    int raised = 0;
    std::size_t i = 0;
    auto emitDue = [&] {
      while (havePending && consumed >= pendingSample) {
        const double t = pending;
        lastBeat = t;
        havePending = false;
        ++raised;
        if (onBeat) onBeat(t);
        UpdatePhase(false);
      }
    };
    while (i < mono.size()) {
      emitDue();
      std::int64_t take = std::min<std::int64_t>(static_cast<std::int64_t>(mono.size() - i), hop - hopFill);
      if (havePending) take = std::clamp<std::int64_t>(pendingSample - consumed, 1, take);
      for (std::int64_t t = 0; t < take; ++t) {
        const float x = mono[i + t];
        ring[static_cast<std::size_t>(consumed % frameSize)] = std::isfinite(x) ? x : 0.0f;
        ++consumed;
      }
      i += static_cast<std::size_t>(take);
      hopFill += static_cast<int>(take);
      if (hopFill == hop) {
        hopFill = 0;
        AnalyseFrame();
      }
    }
    emitDue();
    return raised;
  }
};

BeatTracker::BeatTracker(BeatTrackerOptions options) : impl_(std::make_unique<Impl>(options)) {}
BeatTracker::~BeatTracker() = default;
BeatTracker::BeatTracker(BeatTracker&&) noexcept = default;
BeatTracker& BeatTracker::operator=(BeatTracker&&) noexcept = default;

void BeatTracker::Reset() { impl_->Reset(); }
int BeatTracker::Process(std::span<const float> mono, const std::function<void(double)>& onBeat) {
  return impl_->Process(mono, onBeat);
}
double BeatTracker::streamTime() const {
  return static_cast<double>(impl_->consumed) / impl_->options.sampleRate;
}
std::span<const float> BeatTracker::spectrum() const { return impl_->spectrum; }
std::int64_t BeatTracker::framesAnalysed() const { return static_cast<std::int64_t>(impl_->onsets.size()); }
double BeatTracker::tempo() const { return impl_->period > 0 ? 60.0 / (impl_->period * impl_->hopSec) : 0; }
const std::vector<float>& BeatTracker::onsetEnvelope() const { return impl_->onsets; }
double BeatTracker::hopSeconds() const { return impl_->hopSec; }
double BeatTracker::frameTimeOffset() const { return impl_->FrameTime(0); }

BeatAnalysis AnalyseClipBeats(const AudioClip& clip, const std::function<bool(double)>& progress,
                              BeatListening listening) {
  if (listening == BeatListening::LookAhead)
    return AnalyseClipBeatsLookAhead(clip, {.sampleRate = clip.frequency()}, progress);
  BeatAnalysis out;
  BeatTracker tracker({.sampleRate = clip.frequency()});
  out.hopSeconds = tracker.hopSeconds();
  out.onsetTimeOffset = tracker.frameTimeOffset();
  const int channels = clip.channels();
  const std::int64_t total = clip.samples();
  constexpr std::int64_t kBlock = 1 << 15;
  std::vector<float> interleaved(static_cast<std::size_t>(kBlock * channels));
  std::vector<float> mono(kBlock);
  auto onBeat = [&](double t) { out.beats.push_back(t); };
  for (std::int64_t at = 0; at < total; at += kBlock) {
    const std::int64_t n = std::min(kBlock, total - at);
    if (!clip.GetData(std::span<float>(interleaved.data(), static_cast<std::size_t>(n * channels)), at)) break;
    for (std::int64_t f = 0; f < n; ++f) {
      float s = 0;
      for (int c = 0; c < channels; ++c) s += interleaved[static_cast<std::size_t>(f * channels + c)];
      // The same arithmetic as the mixer's two-channel mean, so both runs hear the same numbers.
      mono[static_cast<std::size_t>(f)] = channels == 2 ? (interleaved[f * 2] + interleaved[f * 2 + 1]) * 0.5f
                                                         : s / static_cast<float>(channels);
    }
    tracker.Process(std::span<const float>(mono.data(), static_cast<std::size_t>(n)), onBeat);
    out.seconds = tracker.streamTime();
    if (progress && !progress(static_cast<double>(at + n) / total)) break;
  }
  out.onsets = tracker.onsetEnvelope();
  out.tempo = tracker.tempo();
  return out;
}

BeatScore ScoreBeats(std::span<const double> reference, std::span<const double> detected, double window) {
  BeatScore score;
  if (reference.empty() || detected.empty()) return score;
  std::vector<bool> used(reference.size(), false);
  std::size_t first = 0;
  // Both lists ascending: each detection takes the nearest free reference inside the window.
  for (double d : detected) {
    while (first < reference.size() && reference[first] < d - window) ++first;
    std::size_t bestIndex = reference.size();
    double bestDist = window + 1;
    for (std::size_t r = first; r < reference.size() && reference[r] <= d + window; ++r) {
      const double dist = std::abs(reference[r] - d);
      if (!used[r] && dist < bestDist) {
        bestDist = dist;
        bestIndex = r;
      }
    }
    if (bestIndex < reference.size()) {
      used[bestIndex] = true;
      ++score.matched;
    }
  }
  score.precision = static_cast<double>(score.matched) / detected.size();
  score.recall = static_cast<double>(score.matched) / reference.size();
  if (score.matched > 0) score.fMeasure = 2 * score.precision * score.recall / (score.precision + score.recall);
  return score;
}

namespace {
std::vector<double> AfterLeadIn(std::span<const double> beats) {
  std::vector<double> out;
  for (double t : beats)
    if (t >= 5.0) out.push_back(t);
  return out;
}
}  // namespace

BeatScore ScoreBeatsAfterLeadIn(std::span<const double> reference, std::span<const double> detected) {
  return ScoreBeats(AfterLeadIn(reference), AfterLeadIn(detected));
}

double AnyMetricalLevelF(std::span<const double> reference, std::span<const double> detected) {
  const auto ref = AfterLeadIn(reference), det = AfterLeadIn(detected);
  std::vector<double> offBeats, doubled, odd, even;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    doubled.push_back(ref[i]);
    if (i + 1 < ref.size()) {
      offBeats.push_back((ref[i] + ref[i + 1]) / 2);
      doubled.push_back(offBeats.back());
    }
    (i % 2 == 0 ? odd : even).push_back(ref[i]);
  }
  double best = 0;
  for (const std::vector<double>* variant : std::initializer_list<const std::vector<double>*>{&ref, &offBeats, &doubled, &odd, &even})
    best = std::max(best, ScoreBeats(*variant, det).fMeasure);
  return best;
}

}  // namespace engine
