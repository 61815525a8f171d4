#!/usr/bin/python3
"""Fits the shelf cascades of the Vareth EQ that the measured data does not hold.

Targets (dB magnitude, 1/24-octave grid 20 Hz .. 20 kHz, 44.1 kHz, frequency factor 1; step 0
is flat):
  low shelf setting 1, steps 1-3:  T(1,k) = T(0,k) + (k/4) [T(1,4) - T(0,4)]
  low shelf setting 2, steps 2-4:  T(2,k) = 2 T(1,k) - T(0,k) + R,  R = T(2,1) - [2 T(1,1) - T(0,1)]
  high shelf setting 2, steps 1-4: T(2,k) = 2 T(1,k) - T(0,k)
Shelves of the set's type with gain >= 0, bells with gain <= 0, Q 0.03 .. 2, 3 Hz .. 12 kHz;
bounded least squares on the dB error (frequency and Q on log scales) from several starts.
Prints the rows (and the acceptance figures) for modules/eq/VarethEQData.cpp.
Needs python3-numpy and python3-scipy; not run by CI.
"""
import numpy as np
from scipy.optimize import least_squares

FS = 44100.0
GRID = 20.0 * 2.0 ** (np.arange(0, int(np.floor(24 * np.log2(1000.0))) + 1) / 24.0)
Z1 = np.exp(-1j * 2 * np.pi * GRID / FS)


def biquad(type_, f, q, g):
    w0 = 2 * np.pi * f / FS
    if g == 0.0:
        return np.ones_like(Z1)
    A = 10 ** (g / 40.0)
    cs, sn = np.cos(w0), np.sin(w0)
    if type_ == 7:
        beta = np.sqrt(A) * sn / q
        b = [A * ((A + 1) - (A - 1) * cs + beta), 2 * A * ((A - 1) - (A + 1) * cs), A * ((A + 1) - (A - 1) * cs - beta)]
        a = [(A + 1) + (A - 1) * cs + beta, -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - beta]
    elif type_ == 8:
        c = 1 / (2 * q)
        e = np.sqrt(1 + c * c)
        t = (1 / np.tan(w0 / 2)) * np.tan(w0 / 2 * (e - c))
        alpha = sn * (1 / (2 * t) - t / 2)
        beta = 2 * np.sqrt(A) * alpha
        b = [A * ((A + 1) + (A - 1) * cs + beta), -2 * A * ((A - 1) + (A + 1) * cs), A * ((A + 1) + (A - 1) * cs - beta)]
        a = [(A + 1) - (A - 1) * cs + beta, 2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - beta]
    else:  # matched peak
        r = np.exp(-w0 / (2 * q * A))
        t = 1 / (4 * A * A * q * q)
        u = np.cos(w0 * np.sqrt(1 - t)) if t <= 1 else np.cosh(w0 * np.sqrt(t - 1))
        a1, a2 = -2 * r * u, r * r
        A0, A1, A2 = (1 + a1 + a2) ** 2, (1 - a1 + a2) ** 2, -4 * a2
        p1 = np.sin(w0 / 2) ** 2
        p0 = 1 - p1
        p2 = 4 * p0 * p1
        G2 = A ** 4
        R1 = (A0 * p0 + A1 * p1 + A2 * p2) * G2
        R2 = (-A0 + A1 + 4 * (p0 - p1) * A2) * G2
        B0 = A0
        B2 = (R1 - R2 * p1 - B0) / (4 * p1 * p1)
        B1 = R2 + B0 + 4 * (p1 - p0) * B2
        b1 = 0.5 * ((1 + a1 + a2) - np.sqrt(max(0.0, B1)))
        W = (1 + a1 + a2) - b1
        b0 = 0.5 * (W + np.sqrt(max(0.0, W * W + B2)))
        b2 = -B2 / (4 * b0)
        b, a = [b0, b1, b2], [1.0, a1, a2]
    return (b[0] + b[1] * Z1 + b[2] * Z1 ** 2) / (a[0] + a[1] * Z1 + a[2] * Z1 ** 2)


def cascade(rows):
    h = np.ones_like(Z1)
    for r in rows:
        h = h * biquad(*r)
    return h


def db(h):
    return 20 * np.log10(np.abs(h))


LOW = {
    (0, 1): [(7, 756.751, 0.541782, 3.796253), (7, 14.199, 0.449206, 1.258762)],
    (0, 2): [(7, 517.93, 0.541782, 7.807918), (7, 14.199, 0.449206, 2.997411)],
    (0, 3): [(7, 328.156, 0.488939, 13.164431), (7, 14.199, 0.449206, 2.152518)],
    (0, 4): [(7, 242.104, 0.45, 17.92412), (7, 14.199, 0.449206, 2.152518)],
    (1, 4): [(7, 45.054, 0.0385117, 3.24493), (7, 88.827, 0.552603, 18.292387), (6, 197.294, 0.7, -0.945627)],
    (2, 1): [(7, 2085.932, 0.541782, 1.506782), (7, 47.688, 0.50174, 3.790082), (6, 163.217, 0.449628, -1.384578)],
}
HIGH = {
    (0, 1): [(8, 190.129, 0.292298, 0.504719)],
    (0, 2): [(8, 84.753, 0.54575, 4.946155), (8, 1572.954, 0.537472, 3.183427)],
    (0, 3): [(8, 146.075, 0.502888, 9.797497), (8, 1578.111, 0.537472, 3.312102)],
    (0, 4): [(8, 227.238, 0.45542, 17.41338), (8, 1179.594, 0.537472, 5.168591)],
    (1, 1): [(8, 40.148, 0.45542, 0.14), (8, 1604.847, 0.481965, 0.747171)],
    (1, 2): [(8, 41.429, 0.575539, 1.771157), (8, 802.036, 0.558692, 5.935627)],
    (1, 3): [(8, 44.302, 0.573844, 2.126431), (8, 634.183, 0.569321, 10.954021)],
    (1, 4): [(8, 39.072, 0.549337, 3.58656), (8, 559.228, 0.522341, 19.361271), (6, 275.763, 0.93879, -3.412484)],
}


def unpack(p, types):
    rows = []
    for i, t in enumerate(types):
        f, q, g = np.exp(p[3 * i]), np.exp(p[3 * i + 1]), p[3 * i + 2]
        rows.append((t, f, q, g))
    return rows


def fit(target, types, rng, starts=40):
    lo, hi = [], []
    for t in types:
        lo += [np.log(3.0), np.log(0.03), 0.0 if t != 6 else -30.0]
        hi += [np.log(12000.0), np.log(2.0), 30.0 if t != 6 else 0.0]
    lo, hi = np.array(lo), np.array(hi)
    best = None
    for s in range(starts):
        x0 = lo + (hi - lo) * rng.uniform(0.1, 0.9, len(lo))
        for i, t in enumerate(types):
            x0[3 * i + 2] = rng.uniform(0, 12) if t != 6 else rng.uniform(-6, 0)
        try:
            r = least_squares(lambda p: db(cascade(unpack(p, types))) - target, x0, bounds=(lo, hi), max_nfev=3000)
        except Exception:
            continue
        if best is None or r.cost < best.cost:
            best = r
    return unpack(best.x, types)


def blendworst(ha, hb):
    da, db_ = db(ha), db(hb)
    m = db(0.5 * ha + 0.5 * hb)
    below = np.min(m - np.minimum(da, db_))
    above = np.max(m - np.maximum(da, db_))
    return max(-below, above, 0.0)


def main():
    rng = np.random.default_rng(20261213)
    flat = np.ones_like(Z1)
    out = {}
    low = {k: cascade(v) for k, v in LOW.items()}
    lowRows = dict(LOW)
    # low shelf setting 1 steps 1-3
    for k in (1, 2, 3):
        tgt = db(low[(0, k)]) + (k / 4) * (db(low[(1, 4)]) - db(low[(0, 4)]))
        rows = fit(tgt, [7, 7], rng)
        lowRows[(1, k)] = rows
        low[(1, k)] = cascade(rows)
        out[("low", 1, k)] = (rows, tgt)
    R = db(low[(2, 1)]) - (2 * db(low[(1, 1)]) - db(flat))
    for k in (2, 3, 4):
        tgt = 2 * db(low[(1, k)]) - db(low[(0, k)]) + R
        rows = fit(tgt, [7, 7, 6, 6], rng)
        lowRows[(2, k)] = rows
        low[(2, k)] = cascade(rows)
        out[("low", 2, k)] = (rows, tgt)
    high = {k: cascade(v) for k, v in HIGH.items()}
    highRows = dict(HIGH)
    for k, n in zip((1, 2, 3, 4), (2, 3, 3, 3)):
        tgt = 2 * db(high[(1, k)]) - db(high[(0, k)])
        rows = fit(tgt, [8, 8] if n == 2 else [8, 8, 6], rng)
        highRows[(2, k)] = rows
        high[(2, k)] = cascade(rows)
        out[("high", 2, k)] = (rows, tgt)

    for (name, s, k), (rows, tgt) in out.items():
        hs = low if name == "low" else high
        err = db(cascade(rows)) - tgt
        neighbours = [hs.get((s, k - 1), flat) if k > 1 else flat, hs.get((s, k + 1)), hs.get((s - 1, k)), hs.get((s + 1, k))]
        worst = max(blendworst(hs[(s, k)], n) for n in neighbours if n is not None)
        print(f"// {name} shelf, setting {s}, step {k}: max {np.max(np.abs(err)):.3f} dB, rms {np.sqrt(np.mean(err ** 2)):.3f} dB, worst blend {worst:.3f} dB, far end {db(hs[(s, k)])[0 if name == 'low' else -1]:.2f} dB")
        print("    " + ", ".join(f"{t}, {f:.3f}f, {q:.6f}f, {g:.6f}f, 1" for (t, f, q, g) in rows))  # one row group per filter


if __name__ == "__main__":
    main()
