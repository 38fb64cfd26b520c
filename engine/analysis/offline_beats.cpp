// SPDX-License-Identifier: MIT
// The look-ahead beat tracker of the authoring tools. With the whole song at hand it does what a
// causal tracker cannot: onsets measured in three bands (kick and bass, snare and voices, hats),
// a tempo path chosen over the whole song at once (per-window periodicity, a prior on moderate
// tempi, a cost on tempo changes), the octave of that path checked against the metre, and the
// beats placed by dynamic programming along it, which carries the pulse through sparse passages.
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <vector>

#include "engine/analysis/beat_tracker.h"
#include "engine/audio/audio_clip.h"

namespace engine {

std::mutex& FftwPlannerMutex();

namespace {

constexpr double kPi = 3.14159265358979323846;

// Onset strength per 10 ms frame in three bands, each made level-independent.
struct BandOnsets {
  static constexpr int kBands = 3;
  std::array<std::vector<float>, kBands> band;
  std::vector<float> raw;  // broadband flux as measured, for pictures and the song's extent
  double hopSeconds = 0.01;
  double firstFrameTime = 0;
  double seconds = 0;
  bool stopped = false;
};

int NextPow2(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

BandOnsets MeasureOnsets(const AudioClip& clip, const std::function<bool(double)>& progress) {
  BandOnsets out;
  const int sr = clip.frequency();
  const int hop = std::max(1, static_cast<int>(std::lround(sr / 100.0)));
  // 23 ms windows: short enough for hats and snares, long enough to part the kick from the bass.
  const int frame = NextPow2(static_cast<int>(std::lround(sr * 0.023)));
  const int bins = frame / 2 + 1;
  out.hopSeconds = static_cast<double>(hop) / sr;
  // A frame's onset belongs to the centre of its window, less a little: the flux rises while an
  // attack enters the window.
  out.firstFrameTime = (hop - frame / 2.0) / sr - 0.004;
  auto binOf = [&](double hz) { return std::clamp(static_cast<int>(std::lround(hz * frame / sr)), 1, bins - 1); };
  const std::array<int, BandOnsets::kBands + 1> edges = {binOf(30), binOf(180), binOf(2800), binOf(std::min(12000.0, sr / 2.0))};

  std::vector<float> window(frame);
  for (int i = 0; i < frame; ++i) window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / frame));
  float* in = nullptr;
  fftwf_complex* spectrum = nullptr;
  fftwf_plan plan = nullptr;
  {
    std::lock_guard lock(FftwPlannerMutex());
    in = fftwf_alloc_real(frame);
    spectrum = fftwf_alloc_complex(bins);
    plan = fftwf_plan_dft_r2c_1d(frame, in, spectrum, FFTW_ESTIMATE);
  }
  std::vector<float> prev(bins, 0.0f), level(bins, 0.0f);
  const int channels = clip.channels();
  const std::int64_t total = clip.samples();
  // Mono samples with frame - hop of history before each block of whole hops.
  constexpr std::int64_t kBlockHops = 256;
  std::vector<float> mono(static_cast<std::size_t>(frame - hop + kBlockHops * hop), 0.0f);
  std::vector<float> interleaved(static_cast<std::size_t>(kBlockHops * hop * channels));
  const float norm = 2.0f / frame;
  constexpr float kCompression = 1000.0f;
  const std::int64_t frames = total / hop;
  for (auto& b : out.band) b.reserve(static_cast<std::size_t>(frames));
  out.raw.reserve(static_cast<std::size_t>(frames));
  std::int64_t done = 0;
  while (done < frames) {
    const std::int64_t n = std::min<std::int64_t>(kBlockHops, frames - done);
    const std::int64_t at = done * hop;
    std::copy(mono.end() - (frame - hop), mono.end(), mono.begin());
    const auto samples = static_cast<std::size_t>(n * hop);
    if (!clip.GetData(std::span<float>(interleaved.data(), samples * channels), at)) break;
    float* dst = mono.data() + (frame - hop);
    for (std::size_t f = 0; f < samples; ++f) {
      // The same arithmetic as the mixer's two-channel mean.
      if (channels == 2) {
        dst[f] = (interleaved[f * 2] + interleaved[f * 2 + 1]) * 0.5f;
      } else {
        float s = 0;
        for (int c = 0; c < channels; ++c) s += interleaved[f * channels + c];
        dst[f] = s / static_cast<float>(channels);
      }
      if (!std::isfinite(dst[f])) dst[f] = 0;
    }
    // Frames end at each hop boundary of the block, a window's worth of samples back.
    for (std::int64_t h = 0; h < n; ++h) {
      const float* src = mono.data() + (h + 1) * hop - hop;
      for (int i = 0; i < frame; ++i) in[i] = src[i] * window[i];
      fftwf_execute(plan);
      for (int k = 1; k < edges.back(); ++k) {
        const float re = spectrum[k][0], im = spectrum[k][1];
        const float mag = norm * std::sqrt(re * re + im * im);
        // The kick's band on linear magnitudes, where a kick stands well above the bass notes
        // that share it; the others compressed, so that quiet attacks count too.
        level[k] = k < edges[1] ? mag : std::log1p(kCompression * mag);
      }
      float all = 0;
      for (int b = 0; b < BandOnsets::kBands; ++b) {
        float flux = 0;
        for (int k = edges[b]; k < edges[b + 1]; ++k) flux += std::max(0.0f, level[k] - prev[k]);
        out.band[b].push_back(flux);
        all += b == 0 ? 0 : flux;
      }
      out.raw.push_back(all);
      std::swap(prev, level);
    }
    done += n;
    if (progress && !progress(static_cast<double>(done) / std::max<std::int64_t>(1, frames))) {
      out.stopped = true;
      break;
    }
  }
  out.seconds = static_cast<double>(done * hop) / sr;
  {
    std::lock_guard lock(FftwPlannerMutex());
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(spectrum);
  }
  return out;
}

// The part of `x` above its local mean (a centred window of `half` frames each side), never
// negative: the steady wash of pads and reverb goes, the attacks stay.
std::vector<float> AboveLocalMean(const std::vector<float>& x, int half) {
  const int n = static_cast<int>(x.size());
  std::vector<double> prefix(n + 1, 0.0);
  for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + x[i];
  std::vector<float> out(n);
  for (int i = 0; i < n; ++i) {
    const int lo = std::max(0, i - half), hi = std::min(n, i + half + 1);
    out[i] = static_cast<float>(std::max(0.0, x[i] - (prefix[hi] - prefix[lo]) / (hi - lo)));
  }
  return out;
}

// Scales `x` so that its loud frames (the mean of the top tenth) read 1.
void NormaliseLoud(std::vector<float>& x) {
  if (x.empty()) return;
  std::vector<float> sorted(x);
  const std::size_t top = sorted.size() - std::max<std::size_t>(1, sorted.size() / 10);
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(top), sorted.end());
  double sum = 0;
  for (std::size_t i = top; i < sorted.size(); ++i) sum += sorted[i];
  const double loud = sum / (sorted.size() - top);
  if (loud <= 1e-9) return;
  for (float& v : x) v = static_cast<float>(v / loud);
}

struct TempoGrid {
  std::vector<double> period;  // frames per beat of each state
};

// Tempo states 1.5 % apart over the searched range.
TempoGrid MakeGrid(const BeatTrackerOptions& o, double hop) {
  TempoGrid g;
  for (double bpm = o.minBpm; bpm <= o.maxBpm * 1.0001; bpm *= 1.015) g.period.push_back(60.0 / bpm / hop);
  return g;
}

double Interp(const std::vector<double>& v, double at) {
  if (at < 0) return 0;
  const auto i = static_cast<std::size_t>(at);
  if (i + 1 >= v.size()) return i < v.size() ? v[i] : 0;
  const double f = at - static_cast<double>(i);
  return v[i] * (1 - f) + v[i + 1] * f;
}

struct Tuning {
  double windowSeconds = 8, stepSeconds = 1;
  // How evenly a beat's halves must be struck to be two beats: splitAt120 when the faster tempo
  // is 120 BPM, splitSlope more per octave above, within [splitLow, splitHigh]. Up to a brisk
  // tempo a fair off-beat is enough; only a very even pulse makes a very fast one. Splitting a
  // path that found the slower tempo needs more (splitUpSlope) than keeping one that found the
  // faster: eighth-note hats over a half-time or one-drop groove at 76-90 BPM are even enough
  // to pass for beats at 150-180.
  double splitAt120 = 0.05, splitSlope = 0.9, splitUpSlope = 1.5, splitLow = 0.2, splitHigh = 0.9;
  double priorBpm = 125, priorOctaves = 1.2;
  double changeCost = 400;       // per (log tempo change)^2 between windows
  double jumpCost = 6;           // the most a tempo change costs
  double tightness = 400;        // beat spacing against the local period, per (log ratio)^2
  // Hats weigh less in the tempo: a busy hat line is periodic at every fraction of the beat.
  std::array<float, 3> tempoWeights = {1.0f, 1.0f, 0.4f};
  double halfBeatWeight = 1.0;
  std::array<float, 3> phaseWeights = {1.3f, 1.0f, 0.5f};
  double backbeatWeight = 0.6;
  // Kick and snare turns (per run of eight beats) below this share of the onsets' strength at
  // the strongest point have less say: a humanised velocity alternates that little by chance.
  double backbeatFloor = 0.02;
  // A point a quarter to five twelfths of a beat after the chosen one, at least swingRatio as
  // strong, is the beat the chosen one leads into (see ChoosePhase).
  double swingRatio = 0.75;
  int swingNearest = 6, swingFarthest = 10;  // in kPhases steps
  // A weaker point a third of a beat after the chosen one also leads when it is the only other
  // thing struck in the beat (swingClear times anything else, so nothing where a swung eighth
  // after the chosen point would fall): the chosen point is then the swung off-beat of a shuffle
  // whose kick and bass are on it.
  double swingClear = 1.5, swingLeast = 0.1;
  // A fast split (above backbeatOctaveAbove BPM) is refused when kick and snare take turns
  // backbeatOctave times more clearly at the slower tempo: eighth notes over a backbeat at
  // 80-100 BPM split evenly, yet the backbeat says where the beat is.
  double backbeatOctave = 2, backbeatOctaveAbove = 140;
  // How strongly the middle of a beat must be struck, against its strongest point, for the beat
  // to count as divided (see Divided).
  double dividedBeat = 0.12;
  // A slower reading is two beats of a triple metre when the onsets at its beats and half-beats,
  // taken as one sequence, recur after three of its steps more than after two or four, by
  // tripleLead, and at least tripleLeast (correlations, -1 to 1; see TripleAtHalves).
  double tripleLead = 0.3, tripleLeast = 0.3;
};

// The periodicity of each window of `odf` at each tempo state: its autocorrelation combed over
// the first four multiples of the period, weighted by the tempo prior.
std::vector<std::vector<double>> Salience(const std::vector<float>& odf, const TempoGrid& grid, const Tuning& t,
                                          double hop, int* windowStep) {
  const int n = static_cast<int>(odf.size());
  const int win = std::min(n, static_cast<int>(t.windowSeconds / hop));
  const int step = std::max(1, static_cast<int>(t.stepSeconds / hop));
  *windowStep = step;
  const int maxLag = static_cast<int>(std::ceil(grid.period.front() * 4)) + 2;
  std::vector<std::vector<double>> out;
  std::vector<double> acf(maxLag + 1);
  std::vector<double> prior(grid.period.size());
  for (std::size_t s = 0; s < grid.period.size(); ++s) {
    const double octaves = std::log2(60.0 / (grid.period[s] * hop) / t.priorBpm);
    prior[s] = std::exp(-0.5 * octaves * octaves / (t.priorOctaves * t.priorOctaves));
  }
  for (int centre = 0; centre < std::max(1, n); centre += step) {
    const int lo = std::clamp(centre - win / 2, 0, std::max(0, n - win)), hi = std::min(n, lo + win);
    const float* e = odf.data() + lo;
    const int m = hi - lo;
    double energy = 0;
    for (int i = 0; i < m; ++i) energy += static_cast<double>(e[i]) * e[i];
    std::fill(acf.begin(), acf.end(), 0.0);
    if (energy > 1e-9)
      for (int lag = 1; lag <= maxLag && lag < m; ++lag) {
        double s = 0;
        for (int i = lag; i < m; ++i) s += static_cast<double>(e[i]) * e[i - lag];
        acf[lag] = s / (m - lag) / (energy / m);
      }
    std::vector<double> sal(grid.period.size());
    for (std::size_t s = 0; s < grid.period.size(); ++s) {
      double sum = 0;
      for (int k = 1; k <= 4; ++k) sum += Interp(acf, grid.period[s] * k);
      // Most music divides its beat in two: a beat whose half is struck too beats a reading one
      // and a half or three quarters of it long.
      sum += t.halfBeatWeight * Interp(acf, grid.period[s] / 2);
      sal[s] = std::max(0.0, sum / 2) * prior[s];
    }
    out.push_back(std::move(sal));
    if (hi >= n) break;
  }
  return out;
}

// The best tempo path through the windows: salience against a cost on every change of tempo,
// capped so that a real change of tempo is followed.
std::vector<double> TempoPath(const std::vector<std::vector<double>>& sal, const TempoGrid& grid, const Tuning& t) {
  const std::size_t w = sal.size(), s = grid.period.size();
  if (w == 0) return {};
  std::vector<std::vector<int>> back(w, std::vector<int>(s, 0));
  std::vector<double> score(s), next(s);
  auto emit = [&](std::size_t i, std::size_t j) {
    double top = *std::max_element(sal[i].begin(), sal[i].end());
    return std::log(sal[i][j] / std::max(top, 1e-12) + 1e-3);
  };
  for (std::size_t j = 0; j < s; ++j) score[j] = emit(0, j);
  const double step = std::log(1.015);
  for (std::size_t i = 1; i < w; ++i) {
    // The cheapest way to come from any state: nearby states pay the quadratic cost, the rest
    // the capped jump from the best state of all.
    const auto bestAll = static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
    const int reach = static_cast<int>(std::ceil(std::sqrt(t.jumpCost / t.changeCost) / step));
    for (std::size_t j = 0; j < s; ++j) {
      double best = score[bestAll] - t.jumpCost;
      int from = bestAll;
      for (int d = -reach; d <= reach; ++d) {
        const int k = static_cast<int>(j) + d;
        if (k < 0 || k >= static_cast<int>(s)) continue;
        const double c = score[k] - std::min(t.jumpCost, t.changeCost * (d * step) * (d * step));
        if (c > best) best = c, from = k;
      }
      next[j] = best + emit(i, j);
      back[i][j] = from;
    }
    std::swap(score, next);
  }
  std::vector<double> path(w);
  int j = static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
  for (std::size_t i = w; i-- > 0;) {
    path[i] = grid.period[j];
    j = back[i][j];
  }
  return path;
}

// Beats by dynamic programming: each frame's best score is its onset strength plus the best
// score one period back, with a cost on spacings away from the local period; traced back from
// the best frame near the end.
std::vector<int> PlaceBeats(const std::vector<float>& odf, const std::vector<double>& periodAt, const Tuning& t) {
  const int n = static_cast<int>(odf.size());
  std::vector<double> score(n, 0.0);
  std::vector<int> from(n, -1);
  for (int i = 0; i < n; ++i) {
    const double p = periodAt[i];
    const int lo = std::max(1, static_cast<int>(std::floor(p * 0.6))), hi = static_cast<int>(std::ceil(p * 1.6));
    double best = 0;
    int arg = -1;
    for (int tau = lo; tau <= hi && tau <= i; ++tau) {
      const double r = std::log(tau / p);
      const double c = score[i - tau] - t.tightness * r * r;
      if (c > best) best = c, arg = i - tau;
    }
    score[i] = odf[i] + best;
    from[i] = arg;
  }
  std::vector<int> beats;
  if (n == 0) return beats;
  // End on the best-scoring frame within the last period.
  const int tail = static_cast<int>(std::ceil(periodAt[n - 1]));
  int at = n - 1;
  for (int i = std::max(0, n - tail); i < n; ++i)
    if (score[i] > score[at]) at = i;
  for (; at >= 0; at = from[at]) beats.push_back(at);
  std::reverse(beats.begin(), beats.end());
  return beats;
}

float PeakNear(const std::vector<float>& x, double at, int radius) {
  const int c = static_cast<int>(std::lround(at)), n = static_cast<int>(x.size());
  float peak = 0;
  for (int i = std::max(0, c - radius); i <= std::min(n - 1, c + radius); ++i) peak = std::max(peak, x[i]);
  return peak;
}

// The onsets sampled at kPhases points across every beat of `placed`: `gather` and `kickGather`,
// the mean strength of all onsets and of the kick's at each point of the beat; `turns`, over
// runs of eight beats, how clearly kick and snare take turns between odd and even beats at that
// point (a backbeat).
constexpr int kPhases = 24;
struct PhaseProfileResult {
  std::array<double, kPhases> gather{}, kickGather{}, turns{};
  int runs = 0;
};

PhaseProfileResult PhaseProfile(const std::vector<int>& placed, const std::vector<float>& phaseOdf,
                                const std::vector<float>& kick, const std::vector<float>& snare) {
  PhaseProfileResult r;
  const std::size_t beats = placed.size() < 2 ? 0 : placed.size() - 1;
  if (beats < 2) return r;
  std::vector<std::array<float, kPhases>> kicks(beats), snares(beats);
  for (std::size_t i = 0; i < beats; ++i)
    for (int j = 0; j < kPhases; ++j) {
      const double at = placed[i] + (placed[i + 1] - placed[i]) * static_cast<double>(j) / kPhases;
      r.gather[j] += PeakNear(phaseOdf, at, 1) / static_cast<double>(beats);
      kicks[i][j] = PeakNear(kick, at, 1);
      snares[i][j] = PeakNear(snare, at, 1);
      r.kickGather[j] += kicks[i][j] / static_cast<double>(beats);
    }
  // A backbeat: the kick stronger on one of each pair of beats and the snare on the other. Hats
  // or claps alternating on the off-beats, with no kick there, are not one.
  for (std::size_t start = 0; start + 8 <= beats; start += 8, ++r.runs)
    for (int j = 0; j < kPhases; ++j) {
      double kickTurn = 0, snareTurn = 0;
      for (std::size_t i = start; i < start + 8; ++i) {
        const double sign = i % 2 ? -0.25 : 0.25;
        kickTurn += sign * kicks[i][j];
        snareTurn += sign * snares[i][j];
      }
      if (kickTurn * snareTurn < 0) r.turns[j] += std::min(std::abs(kickTurn), std::abs(snareTurn));
    }
  return r;
}

// How evenly a beat's two halves are struck: the best pair of points half a beat apart, the
// weaker of the two against the strongest point of all; near 0 for one beat, near 1 when the
// span holds two equal beats. Strength counts all onsets and the kick's: hats and rims between
// the kicks do not make a beat on their own.
double Evenness(const PhaseProfileResult& r) {
  const double kickTop = *std::max_element(r.kickGather.begin(), r.kickGather.end());
  std::array<double, kPhases> strength{};
  for (int j = 0; j < kPhases; ++j) strength[j] = std::sqrt(r.gather[j] * (r.kickGather[j] + 0.1 * kickTop + 1e-12));
  const double top = *std::max_element(strength.begin(), strength.end());
  double pair = 0;
  for (int j = 0; j < kPhases / 2; ++j) {
    double a = 0, b = 0;
    for (int d = -1; d <= 1; ++d) {
      a = std::max(a, strength[(j + d + kPhases) % kPhases]);
      b = std::max(b, strength[(j + kPhases / 2 + d) % kPhases]);
    }
    pair = std::max(pair, std::min(a, b));
  }
  return top > 0 ? pair / top : 0;
}

// How strongly the middle of a beat is struck, all onsets counted, against its strongest point:
// near 0 when nothing sounds between the beats.
double Divided(const PhaseProfileResult& r) {
  const double top = *std::max_element(r.gather.begin(), r.gather.end());
  const int half = kPhases / 2;
  return top > 0 ? std::max({r.gather[half - 1], r.gather[half], r.gather[half + 1]}) / top : 0;
}

// Whether the beats of `placed` are pairs of beats in a triple metre: the onsets at every beat and
// half-beat, as one sequence, recur after three of its steps (a bar of three) clearly more than
// after two or four. Read at half its tempo, a waltz puts its downbeat on the beat and on the
// half-beat in turn; a metre of two or four recurs after two steps and four.
bool TripleAtHalves(const std::vector<int>& placed, const std::vector<float>& odf, const Tuning& t) {
  std::vector<double> x;
  for (std::size_t i = 0; i + 1 < placed.size(); ++i) {
    x.push_back(PeakNear(odf, placed[i], 1));
    x.push_back(PeakNear(odf, (placed[i] + placed[i + 1]) / 2.0, 1));
  }
  if (x.size() < 24) return false;
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
  double spread = 0;
  for (double v : x) spread += (v - mean) * (v - mean);
  if (spread <= 0) return false;
  auto recurrence = [&](std::size_t lag) {
    double s = 0;
    for (std::size_t i = 0; i + lag < x.size(); ++i) s += (x[i] - mean) * (x[i + lag] - mean);
    return s / spread;
  };
  const double three = recurrence(3);
  return three >= t.tripleLeast && three >= std::max(recurrence(2), recurrence(4)) + t.tripleLead;
}

// How strongly kick and snare take turns from beat to beat, per run of eight beats.
double Backbeat(const PhaseProfileResult& r) {
  return r.runs > 0 ? *std::max_element(r.turns.begin(), r.turns.end()) / r.runs : 0;
}

// The fraction of a beat, 0 to 1, by which the beats of `placed` are best moved: where the
// onsets gather most, and where kick and snare take turns (which holds where kick and bass are
// syncopated), the backbeat's say growing with how clearly it stands out at one phase and how
// strong it is beside the onsets.
double ChoosePhase(const std::vector<int>& placed, const std::vector<float>& phaseOdf, const std::vector<float>& kick,
                   const std::vector<float>& snare, const Tuning& t) {
  const PhaseProfileResult r = PhaseProfile(placed, phaseOdf, kick, snare);
  if (placed.size() < 9) return 0;
  const double gatherTop = std::max(1e-9, *std::max_element(r.gather.begin(), r.gather.end()));
  const double turnsTop = std::max(1e-9, *std::max_element(r.turns.begin(), r.turns.end()));
  const double turnsMean = std::accumulate(r.turns.begin(), r.turns.end(), 0.0) / kPhases;
  const double turnsStrength = r.runs > 0 ? std::min(1.0, turnsTop / r.runs / (t.backbeatFloor * gatherTop)) : 0;
  const double turnsClarity = r.runs > 0 ? (1 - turnsMean / turnsTop) * turnsStrength : 0;
  int best = 0;
  double bestScore = -1;
  for (int j = 0; j < kPhases; ++j) {
    const double score = r.gather[j] / gatherTop + t.backbeatWeight * turnsClarity * r.turns[j] / turnsTop;
    if (score > bestScore) bestScore = score, best = j;
  }
  // A beat divided long-short (a shuffle's triplets, a dotted rhythm) is heard from the start of
  // its long part. When the strongest point is followed soon after by one nearly as strong, with
  // nothing stronger in the rest of the beat, it is the short note leading into that beat: an
  // accented swung eighth, not the beat.
  int lead = -1;
  double leadStrength = 0;
  for (int d = t.swingNearest; d <= t.swingFarthest; ++d) {
    const int j = (best + d) % kPhases;
    if (r.gather[j] > leadStrength) leadStrength = r.gather[j], lead = j;
  }
  double rest = 0;
  for (int d = t.swingFarthest + 2; d <= kPhases - 3; ++d) rest = std::max(rest, r.gather[(best + d) % kPhases]);
  double other = 0;
  for (int j = 0; j < kPhases; ++j) {
    auto apart = [&](int k) { return std::min((j - k + kPhases) % kPhases, (k - j + kPhases) % kPhases); };
    if (apart(best) > 2 && (lead < 0 || apart(lead) > 2)) other = std::max(other, r.gather[j]);
  }
  const bool leads = leadStrength >= t.swingRatio * r.gather[best] && rest <= leadStrength;
  const bool leadIsPeak = lead >= 0 && leadStrength >= r.gather[(lead + 1) % kPhases] &&
                          leadStrength >= r.gather[(lead + kPhases - 1) % kPhases];
  const int leadAfter = (lead - best + kPhases) % kPhases;
  const bool onlyLead = leadIsPeak && std::abs(leadAfter - kPhases / 3) <= 1 &&
                        leadStrength >= t.swingLeast * r.gather[best] && leadStrength >= t.swingClear * other;
  if (lead >= 0 && (leads || onlyLead)) best = lead;
  return static_cast<double>(best) / kPhases;
}

}  // namespace

BeatAnalysis AnalyseClipBeatsLookAhead(const AudioClip& clip, const BeatTrackerOptions& options,
                                       const std::function<bool(double)>& progress) {
  BeatAnalysis out;
  BandOnsets onsets = MeasureOnsets(clip, progress);
  out.hopSeconds = onsets.hopSeconds;
  out.onsetTimeOffset = onsets.firstFrameTime;
  out.seconds = onsets.seconds;
  out.onsets = onsets.raw;
  const int n = static_cast<int>(onsets.raw.size());
  if (n < 4) return out;
  const Tuning tuning;
  const double hop = onsets.hopSeconds;
  std::array<std::vector<float>, 3> bands;
  for (int b = 0; b < 3; ++b) {
    bands[b] = AboveLocalMean(onsets.band[b], static_cast<int>(0.2 / hop));
    NormaliseLoud(bands[b]);
  }
  std::vector<float> tempoOdf(n, 0.0f), phaseOdf(n, 0.0f);
  for (int i = 0; i < n; ++i)
    for (int b = 0; b < 3; ++b) {
      tempoOdf[i] += tuning.tempoWeights[b] * bands[b][i];
      phaseOdf[i] += tuning.phaseWeights[b] * bands[b][i];
    }

  // The song's extent: from its first clear onset to its last.
  float loudest = *std::max_element(onsets.raw.begin(), onsets.raw.end());
  if (loudest <= 1e-6f) return out;
  std::vector<float> sortedRaw(onsets.raw);
  const std::size_t q = sortedRaw.size() * 99 / 100;
  std::nth_element(sortedRaw.begin(), sortedRaw.begin() + static_cast<std::ptrdiff_t>(q), sortedRaw.end());
  const float clear = 0.1f * sortedRaw[q];
  int first = 0, last = n - 1;
  while (first < n && onsets.raw[first] < clear) ++first;
  while (last > first && onsets.raw[last] < clear) --last;
  if (first >= last) return out;

  const TempoGrid grid = MakeGrid(options, hop);
  int windowStep = 1;
  const auto sal = Salience(tempoOdf, grid, tuning, hop, &windowStep);
  const auto path = TempoPath(sal, grid, tuning);
  std::vector<double> periodAt(n);
  for (int i = 0; i < n; ++i) {
    const double w = std::clamp(static_cast<double>(i) / windowStep, 0.0, static_cast<double>(path.size() - 1));
    periodAt[i] = Interp(path, w);
  }
  std::vector<float> kick = bands[0], snare(n);
  // A snare strikes both the middle and the top band at once; chords strike the middle alone,
  // hats the top alone.
  for (int i = 0; i < n; ++i) snare[i] = std::sqrt(bands[1][i] * bands[2][i]);
  // The octave: the path's tempo may be twice or half the beat. A period is halved when its two
  // halves are struck evenly enough to be two beats, and doubled when its off-beats are too weak
  // to be beats at twice the period; the faster the tempo, the more even the split it needs.
  auto place = [&](double factor, std::vector<double>* period) {
    period->resize(n);
    for (int i = 0; i < n; ++i) (*period)[i] = periodAt[i] * factor;
    return PlaceBeats(phaseOdf, *period, tuning);
  };
  auto bpmOf = [&](const std::vector<double>& period) { return 60.0 / (period[n / 2] * hop); };
  auto evenSplit = [&](double fasterBpm, double slope) {
    return std::clamp(tuning.splitAt120 + slope * std::log2(fasterBpm / 120.0), tuning.splitLow, tuning.splitHigh);
  };
  std::vector<double> bestPeriod;
  std::vector<int> bestPlaced = place(1, &bestPeriod);
  const double pathBpm = bpmOf(bestPeriod);
  const PhaseProfileResult pathProfile = PhaseProfile(bestPlaced, phaseOdf, kick, snare);
  const double halves = Evenness(pathProfile);
  const bool canSplit = pathBpm * 2 <= options.maxBpm * 1.01;
  const bool split = canSplit && halves >= evenSplit(pathBpm * 2, tuning.splitUpSlope);
  bool splitByMetre = false;
  if (split) {
    std::vector<double> fastPeriod;
    auto fast = place(0.5, &fastPeriod);
    if (pathBpm * 2 < tuning.backbeatOctaveAbove ||
        Backbeat(pathProfile) <= tuning.backbeatOctave * Backbeat(PhaseProfile(fast, phaseOdf, kick, snare)))
      bestPlaced = std::move(fast), bestPeriod = std::move(fastPeriod);
  } else if (canSplit && halves >= evenSplit(pathBpm * 2, tuning.splitSlope)) {
    // Even enough to keep as a fast path, not enough to split into one: the split stands when
    // kick and snare take turns backbeatOctave times more clearly at the faster tempo and its
    // beats are themselves divided, or when the slower beats are pairs in a bar of three.
    // Eighth-note hats over a half-time groove fail the first: at the faster reading nothing
    // sounds between its beats.
    std::vector<double> fastPeriod;
    auto fast = place(0.5, &fastPeriod);
    const PhaseProfileResult fastProfile = PhaseProfile(fast, phaseOdf, kick, snare);
    if ((Divided(fastProfile) >= tuning.dividedBeat &&
         Backbeat(fastProfile) >= tuning.backbeatOctave * Backbeat(pathProfile)) ||
        TripleAtHalves(bestPlaced, phaseOdf, tuning)) {
      bestPlaced = std::move(fast), bestPeriod = std::move(fastPeriod);
      splitByMetre = true;
    }
  }
  if (!split && !splitByMetre && pathBpm / 2 >= options.minBpm * 0.99) {
    std::vector<double> slowPeriod;
    auto slow = place(2, &slowPeriod);
    const double slowHalves = Evenness(PhaseProfile(slow, phaseOdf, kick, snare));
    if (slowHalves < evenSplit(pathBpm, tuning.splitSlope)) bestPlaced = std::move(slow), bestPeriod = std::move(slowPeriod);
  }
  // The phase: where in the beat the onsets gather, and where kick and snare take turns, both
  // measured against the placed beats (so a drifting tempo does not smear them).
  const double shift = ChoosePhase(bestPlaced, phaseOdf, kick, snare, tuning);
  std::vector<double> best;
  for (std::size_t i = 0; i < bestPlaced.size(); ++i) {
    const double next = i + 1 < bestPlaced.size() ? bestPlaced[i + 1] : bestPlaced[i] + bestPeriod[bestPlaced[i]];
    best.push_back(bestPlaced[i] + shift * (next - bestPlaced[i]));
  }
  const double lastPeriod = bestPeriod[last];
  std::vector<int> frames;
  for (double f : best) {
    if (f < first - 3 || f > last + lastPeriod * 0.5) continue;
    frames.push_back(static_cast<int>(std::lround(f)));
    out.beats.push_back(onsets.firstFrameTime + f * hop);
  }
  out.tempo = 60.0 / (bestPeriod[n / 2] * hop);
  // How many beats sit on a clear onset: near 1 for a steady groove, low where the beats had to
  // be carried through sparse or ambiguous passages.
  int onOnset = 0;
  for (int f : frames) {
    float peak = 0;
    for (int d = -3; d <= 3; ++d)
      if (f + d >= 0 && f + d < n) peak = std::max(peak, phaseOdf[f + d]);
    onOnset += peak >= 0.3f ? 1 : 0;
  }
  out.confidence = out.beats.empty() ? 0 : static_cast<double>(onOnset) / static_cast<double>(out.beats.size());
  return out;
}

}  // namespace engine
