// Reproducible inputs for the PPM tests, fuzz seeds and benchmark: text
// that behaves like prose (a skewed vocabulary, sentences, lines), binary
// records, and data made of long runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ppm_test {

class Random {
 public:
  explicit Random(uint32_t seed) : State(seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return State;
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((uint64_t(Next()) * n) >> 32); }

 private:
  uint32_t State;
};

inline std::vector<uint8_t> MakeText(size_t length, uint32_t seed) {
  static const char* const kWords[] = {
      "the", "of", "and", "to", "a", "in", "is", "that", "for", "it", "as", "was", "with",
      "be", "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which",
      "but", "have", "an", "had", "they", "you", "were", "their", "one", "all", "we", "can",
      "her", "has", "there", "been", "if", "more", "when", "will", "would", "who", "so",
      "no", "model", "context", "symbol", "escape", "frequency", "memory", "window",
      "decoder", "archive", "volume", "entry", "header", "block", "stream", "table",
      "order", "prediction", "partial", "matching", "range", "carry", "byte", "unit",
      "river", "mountain", "village", "evening", "letter", "garden", "morning", "station",
      "question", "answer", "people", "government", "history", "number", "between",
      "through", "because", "however", "something", "different", "important", "possible",
      "remember", "together", "children", "yesterday", "beautiful", "certainly",
      "Anna", "Bertrand", "Corvin", "Delia", "Edmund", "Fiona", "Gregor", "Hannah"};
  const uint32_t count = sizeof(kWords) / sizeof(kWords[0]);
  Random rng(seed);
  std::string out;
  out.reserve(length + 64);
  bool sentenceStart = true;
  uint32_t lineLength = 0;
  while (out.size() < length) {
    // Skewed choice: small indexes are far more frequent.
    uint32_t a = rng.Below(count), b = rng.Below(count);
    std::string word = kWords[a < b ? a : b];
    if (sentenceStart && word[0] >= 'a') word[0] = static_cast<char>(word[0] - 32);
    sentenceStart = false;
    out += word;
    lineLength += static_cast<uint32_t>(word.size());
    uint32_t r = rng.Below(100);
    if (r < 8) {
      out += ". ";
      sentenceStart = true;
    } else if (r < 12) {
      out += ", ";
    } else if (r < 13) {
      out += " " + std::to_string(rng.Below(2000)) + " ";
    } else {
      out += ' ';
    }
    if (lineLength > 60 + rng.Below(15)) {
      out += '\n';
      if (rng.Below(8) == 0) out += '\n';
      lineLength = 0;
    }
  }
  out.resize(length);
  return std::vector<uint8_t>(out.begin(), out.end());
}

// Records of counters, small integers and noise: every byte value occurs.
inline std::vector<uint8_t> MakeBinary(size_t length, uint32_t seed) {
  Random rng(seed);
  std::vector<uint8_t> out;
  out.reserve(length + 16);
  uint32_t counter = 0x1000;
  while (out.size() < length) {
    uint32_t kind = rng.Below(4);
    if (kind == 0) {
      for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
      counter += 1 + rng.Below(3);
    } else if (kind == 1) {
      out.push_back(static_cast<uint8_t>(rng.Below(16)));
      out.push_back(0);
    } else if (kind == 2) {
      for (int i = 0; i < 6; i++) out.push_back(static_cast<uint8_t>(rng.Next()));
    } else {
      out.push_back(0xE8);
      out.push_back(static_cast<uint8_t>(rng.Below(256)));
      out.push_back(0xFF);
      out.push_back(0xFF);
    }
  }
  out.resize(length);
  return out;
}

// Long runs of a few byte values, with rare interruptions: binary contexts
// with high frequencies and long runs of hits.
inline std::vector<uint8_t> MakeRuns(size_t length, uint32_t seed) {
  Random rng(seed);
  std::vector<uint8_t> out;
  out.reserve(length + 4096);
  static const uint8_t kValues[] = {0x00, 0xFF, 0x41, 0x02, 0x80};
  while (out.size() < length) {
    uint8_t value = kValues[rng.Below(5)];
    size_t run = 1 + rng.Below(rng.Below(4) == 0 ? 3000 : 40);
    out.insert(out.end(), run, value);
    if (rng.Below(3) == 0) out.push_back(static_cast<uint8_t>(rng.Next()));
  }
  out.resize(length);
  return out;
}

}  // namespace ppm_test
