#pragma once

// The textbook quadratic soft-knee compressor curve (Giannoulis, Massberg and Reiss, "Digital
// Dynamic Range Compressor Design - A Tutorial and Analysis", JAES 2012, eq. 4), written
// from the paper rather than from the code under test.

namespace calderwyn::test
{

/** The gain change in dB for a level in dB: 0 below the knee, (1/R - 1) (x + W/2)^2 / (2W)
    inside it and (1/R - 1) x above it, with x the level over the threshold and W the knee
    width (0 for a hard knee). */
inline double textbookGainChangeDb (double levelDb, double thresholdDb, double ratio, double kneeDb)
{
    const double x = levelDb - thresholdDb;
    const double slope = 1.0 / ratio - 1.0;

    if (x <= -kneeDb / 2.0)
        return 0.0;
    if (x <= kneeDb / 2.0)
        return slope * (x + kneeDb / 2.0) * (x + kneeDb / 2.0) / (2.0 * kneeDb);
    return slope * x;
}

} // namespace calderwyn::test
