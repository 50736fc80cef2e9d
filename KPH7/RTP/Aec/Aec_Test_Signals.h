#pragma once

// Synthetic signals for the echo canceller's tests and benchmark: a
// speech-like talker (noise bursts through a fixed all-pole filter with two
// formants, at a speech-like rhythm), a room (bulk delay and a decaying
// impulse response) and low background noise. All deterministic.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace aec_test
{

// A 32-bit linear congruential generator, uniform in [-1, 1).
class Noise
{
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double Next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(static_cast<int32_t>(state_)) / 2147483648.0;
    }
    // Gaussian-like: the sum of four uniform draws, unit variance.
    double Gaussian() { return (Next() + Next() + Next() + Next()) * std::sqrt(3.0) / 2.0; }

private:
    uint32_t state_;
};

// Noise bursts of 150 to 600 ms with pauses of 80 to 400 ms, shaped by a
// two-formant all-pole filter; rms about `level` (full scale 1) in bursts.
class Talker
{
public:
    Talker(uint32_t seed, double level, double formant1 = 500, double formant2 = 1500)
        : noise_(seed), level_(level)
    {
        pole(formant1, 0.96, a1_[0], a2_[0]);
        pole(formant2, 0.90, a1_[1], a2_[1]);
        // Unit rms at the filters' output, measured once.
        double energy = 0;
        Noise probe(seed ^ 0x5A5A5A5Au);
        double y[2][2] = {};
        for (int i = 0; i < 80000; ++i)
        {
            double v = probe.Gaussian();
            for (int s = 0; s < 2; ++s)
            {
                const double out = v + a1_[s] * y[s][0] + a2_[s] * y[s][1];
                y[s][1] = y[s][0];
                y[s][0] = out;
                v = out;
            }
            energy += v * v;
        }
        scale_ = 1.0 / std::sqrt(energy / 80000);
    }

    double Next()
    {
        if (remaining_ == 0)
        {
            talking_ = !talking_;
            const double u = (noise_.Next() + 1) / 2;
            remaining_ = talking_ ? static_cast<int>(1200 + u * 3600) : static_cast<int>(640 + u * 2560);
            burst_gain_ = 0.6 + 0.8 * (noise_.Next() + 1) / 2;
        }
        --remaining_;
        double v = noise_.Gaussian();
        for (int s = 0; s < 2; ++s)
        {
            const double out = v + a1_[s] * y_[s][0] + a2_[s] * y_[s][1];
            y_[s][1] = y_[s][0];
            y_[s][0] = out;
            v = out;
        }
        return talking_ ? v * scale_ * level_ * burst_gain_ : 0.0;
    }

private:
    static void pole(double frequency, double radius, double& a1, double& a2)
    {
        a1 = 2 * radius * std::cos(2 * std::numbers::pi * frequency / 8000);
        a2 = -radius * radius;
    }

    Noise noise_;
    double level_;
    double a1_[2] = {};
    double a2_[2] = {};
    double y_[2][2] = {};
    double scale_ = 1;
    bool talking_ = false;
    int remaining_ = 0;
    double burst_gain_ = 1;
};

// The loudspeaker-to-microphone path: a bulk delay, then an exponentially
// decaying random impulse response of `length` samples whose energy gain
// is `gain_db`.
class Room
{
public:
    Room(int bulk, int length, double gain_db, uint32_t seed) : bulk_(bulk), response_(length)
    {
        Noise noise(seed);
        double energy = 0;
        for (int k = 0; k < length; ++k)
        {
            response_[k] = noise.Gaussian() * std::exp(-4.0 * k / length);
            energy += response_[k] * response_[k];
        }
        const double gain = std::pow(10.0, gain_db / 20);
        for (double& h : response_)
            h *= gain / std::sqrt(energy);
    }

    // The loudspeaker's next sample.
    void Play(double sample) { played_.push_back(sample); }

    // The echo at sample time t; needs what was played up to t - bulk.
    double Echo(int64_t t) const
    {
        double echo = 0;
        for (int k = 0; k < static_cast<int>(response_.size()); ++k)
        {
            const int64_t index = t - bulk_ - k;
            if (index < 0)
                break;
            if (index < static_cast<int64_t>(played_.size()))
                echo += response_[k] * played_[index];
        }
        return echo;
    }

private:
    int bulk_;
    std::vector<double> response_;
    std::vector<double> played_;
};

inline int16_t to_sample(double v)
{
    const double scaled = std::round(v * 32768.0);
    if (scaled > 32767)
        return 32767;
    if (scaled < -32768)
        return -32768;
    return static_cast<int16_t>(scaled);
}

inline double decibels(double ratio) { return 10.0 * std::log10(ratio); }

} // namespace aec_test
