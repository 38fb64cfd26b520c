// SPDX-License-Identifier: MIT
// BeatTracker: a causal beat tracker over a stream of mono samples (spectral flux onsets, tempo
// from their autocorrelation, beats predicted ahead from the best-fitting phase), and the
// offline run of the same tracker over a whole clip.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace engine {

class AudioClip;

struct BeatTrackerOptions {
  int sampleRate = 44100;
  // Tempo range searched, beats per minute.
  double minBpm = 60;
  double maxBpm = 200;
};

class BeatTracker {
 public:
  // Log-spaced bands from 40 Hz to 16 kHz; the onsets are measured on them too.
  static constexpr int kSpectrumBands = 64;

  explicit BeatTracker(BeatTrackerOptions options = {});
  ~BeatTracker();
  BeatTracker(BeatTracker&&) noexcept;
  BeatTracker& operator=(BeatTracker&&) noexcept;

  // Forgets everything heard; the stream starts again at time 0.
  void Reset();

  // Feeds the next samples. `onBeat` gets each beat's time in seconds on the stream's time line,
  // at the moment the stream reaches it; the beats do not depend on how the stream is cut into
  // calls. Returns the number of beats raised.
  int Process(std::span<const float> mono, const std::function<void(double)>& onBeat);

  // Seconds of stream fed so far.
  double streamTime() const;
  // The spectrum of the newest analysis frame: kSpectrumBands compressed levels, 0 to about 1.
  std::span<const float> spectrum() const;
  // Analysis frames made so far (one per hop); a new spectrum comes with each.
  std::int64_t framesAnalysed() const;
  // The tempo currently believed, BPM; 0 before there is any.
  double tempo() const;
  // Onset strength (spectral flux) of each analysis frame so far, one per hop.
  const std::vector<float>& onsetEnvelope() const;
  // Seconds between analysis frames, and the stream time of frame 0's onset value.
  double hopSeconds() const;
  double frameTimeOffset() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct BeatAnalysis {
  std::vector<double> beats;  // seconds on the clip's time line, ascending
  std::vector<float> onsets;  // onset envelope, one value per hop
  double hopSeconds = 0;
  double onsetTimeOffset = 0;  // time of onsets[0]
  double seconds = 0;          // length analysed
  double tempo = 0;            // BPM in the middle of the song (causal: at its end); 0 = none
  // Look-ahead only: the share of beats that sit on a clear onset, 0 to 1. Low where the beats
  // were carried through sparse or ambiguous music: a level worth checking by ear.
  double confidence = 0;
};

enum class BeatListening {
  Causal,     // the generator scene's tracker, hearing the song as it plays
  LookAhead,  // the whole song at once: tempo, octave and phase chosen over all of it
};

// Runs a tracker over a whole clip (both channels averaged, as the mixer's tap gives them) as
// fast as the CPU allows. `progress` is called now and then with the fraction done; returning
// false stops early (the result then holds what was found so far). Null clip data: no beats.
BeatAnalysis AnalyseClipBeats(const AudioClip& clip, const std::function<bool(double)>& progress = {},
                              BeatListening listening = BeatListening::LookAhead);
BeatAnalysis AnalyseClipBeatsLookAhead(const AudioClip& clip, const BeatTrackerOptions& options,
                                       const std::function<bool(double)>& progress = {});

// Precision and recall matched one to one within ±`window` seconds; 0 when either list is empty.
struct BeatScore {
  double precision = 0, recall = 0, fMeasure = 0;
  int matched = 0;
};
BeatScore ScoreBeats(std::span<const double> reference, std::span<const double> detected, double window = 0.07);

// The customary evaluation of a beat tracker: both lists without their beats of the first 5 s
// (a listener needs them to find the beat), then ScoreBeats within ±70 ms.
BeatScore ScoreBeatsAfterLeadIn(std::span<const double> reference, std::span<const double> detected);
// The best of that score against the reference at twice and half its tempo (both phases) and on
// its off-beats: how well the detected beats follow the pulse at any of its metrical levels.
double AnyMetricalLevelF(std::span<const double> reference, std::span<const double> detected);

}  // namespace engine
