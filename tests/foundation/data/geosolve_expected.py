#!/usr/bin/python3
# Writes geosolve_expected.inc: reference values for the geometric solver tests,
# computed independently with numpy (polynomial roots, brute-force nearest
# points). Run by hand with /usr/bin/python3; the tests only read the output.
import math
import numpy as np

out = []

def real_roots(coeffs):
    # Drop leading zeros so numpy sees the true degree.
    c = list(coeffs)
    while c and c[0] == 0:
        c.pop(0)
    r = np.roots(c) if len(c) > 1 else []
    return sorted(x.real for x in r if abs(x.imag) < 1e-7)

def dedup(vals, tol=1e-6):
    res = []
    for v in vals:
        if not res or abs(v - res[-1]) > tol:
            res.append(v)
    return res

def fmt(v):
    return repr(float(v)) + "L"

def row(name, args, roots):
    a = ", ".join(fmt(x) for x in args)
    r = ", ".join(fmt(x) for x in roots) if roots else ""
    return '    {"%s", {%s}, %d, {%s}},' % (name, a, len(roots), r)

# Cubics: distinct real roots (as a set), or the one real root.
cubics = [
    ("three roots 1 2 3", (1, -6, 11, -6)),
    ("three roots scaled", (2, -4, -22, 24)),
    ("three roots negative", (1, 6, 11, 6)),
    ("one root", (1, 0, 0, -8)),
    ("one root with complex pair", (1, -1, 1, -1)),
    ("three roots wide spread", (1, -100.5, 50.5, 49)),
]
out.append("// Equ3G: coefficients A..D, the count, the real roots ascending.")
out.append("const CubicCase kCubics[] = {")
for name, c in cubics:
    out.append(row(name, c, dedup(real_roots(c))))
out.append("};")

quartics = [
    ("biquadratic four roots", (1, 0, -5, 0, 4)),
    ("four roots 1 2 3 4", (1, -10, 35, -50, 24)),
    ("four roots mixed signs", (2, -2, -26, 2, 24)),
    ("two roots and a complex pair", (1, -2, 2, -2, -3)),
    ("no real root", (1, 0, 2, 1, 3)),
    ("two roots biquadratic", (1, 0, 1, 0, -6)),
    ("shifted biquadratic", (1, 4, 1, -6, 0)),
    ("scaled leading coefficient", (0.5, -1.5, -3, 4, 6)),
]
out.append("// Equ4G: coefficients A..E, the count, the real roots ascending.")
out.append("const QuarticCase kQuartics[] = {")
for name, c in quartics:
    out.append(row(name, c, dedup(real_roots(c))))
out.append("};")

# Ellipse (axis-parallel about the origin) with a circle: parametrise the
# ellipse by t = tan(theta/2) and solve the circle equation in t.
def ell_krs(Ra, Rb, Cx, Cy, R):
    t = np.polynomial.polynomial
    one_m = [1, 0, -1]      # 1 - t^2
    one_p = [1, 0, 1]       # 1 + t^2
    x = t.polysub(t.polymul([Ra], one_m), t.polymul([Cx], one_p))
    y = t.polysub(t.polymul([Rb], [0, 2]), t.polymul([Cy], one_p))
    f = t.polysub(t.polyadd(t.polymul(x, x), t.polymul(y, y)), t.polymul([R * R], t.polymul(one_p, one_p)))
    roots = real_roots(list(reversed(list(f))))
    pts = []
    for r in roots:
        q = 1 + r * r
        pts.append((Ra * (1 - r * r) / q, Rb * 2 * r / q))
    pts.sort()
    res = []
    for p in pts:
        if not res or math.hypot(p[0] - res[-1][0], p[1] - res[-1][1]) > 1e-6:
            res.append(p)
    return res

ellkrs = [
    ("circle across the upper arc", (10, 5, 0, 5, 3)),
    ("circle off-centre", (10, 4, 6, 3, 4)),
    ("circle on the X axis", (8, 3, 8, 0, 2)),
    ("circle cutting four times", (6, 3, 0, 0.5, 4)),
    ("circle outside", (5, 2, 20, 20, 3)),
]
out.append("// X_EllKrs: Ra, Rb, Cx, Cy, R, the count, the points sorted by x then y.")
out.append("const EllKrsCase kEllKrs[] = {")
for name, a in ellkrs:
    pts = ell_krs(*a)
    flat = ", ".join("{%s, %s}" % (fmt(p[0]), fmt(p[1])) for p in pts)
    out.append('    {"%s", {%s}, %d, {%s}},' % (name, ", ".join(fmt(v) for v in a), len(pts), flat))
out.append("};")

# Nearest point on an ellipse by dense sampling and a local refinement.
def nearest(Px, Py, Rx, Ry):
    th = np.linspace(0, 2 * math.pi, 200001)
    d = np.hypot(Rx * np.cos(th) - Px, Ry * np.sin(th) - Py)
    i = int(np.argmin(d))
    lo, hi = th[max(i - 2, 0)], th[min(i + 2, len(th) - 1)]
    for _ in range(200):
        m1 = lo + (hi - lo) / 3
        m2 = hi - (hi - lo) / 3
        f1 = math.hypot(Rx * math.cos(m1) - Px, Ry * math.sin(m1) - Py)
        f2 = math.hypot(Rx * math.cos(m2) - Px, Ry * math.sin(m2) - Py)
        if f1 < f2:
            hi = m2
        else:
            lo = m1
    a = (lo + hi) / 2
    x, y = Rx * math.cos(a), Ry * math.sin(a)
    return math.hypot(x - Px, y - Py), x, y

lot = [
    ("outside", (12, 7, 10, 5)),
    ("inside", (3, 1, 10, 5)),
    ("near the minor vertex", (0.5, 9, 10, 5)),
    ("far away", (40, 30, 6, 2)),
    ("inside near the centre", (0.2, 0.1, 8, 3)),
]
out.append("// EllLotpunkt: Px, Py, Rx, Ry, the distance and the nearest point.")
out.append("const LotCase kLot[] = {")
for name, a in lot:
    d, x, y = nearest(*a)
    out.append('    {"%s", {%s}, %s, %s, %s},' % (name, ", ".join(fmt(v) for v in a), fmt(d), fmt(x), fmt(y)))
out.append("};")

axis = [
    ("on the axis inside the evolute", (2, 0, 10, 5)),
    ("on the axis beyond the cusp", (9, 0, 10, 5)),
    ("on the axis outside", (14, 0, 10, 5)),
    ("at the centre", (0, 0, 10, 5)),
]
out.append("// EllLotpunkt for points on the X axis (the upper nearest point where two are).")
out.append("const LotCase kLotAxis[] = {")
for name, a in axis:
    d, x, y = nearest(*a)
    out.append('    {"%s", {%s}, %s, %s, %s},' % (name, ", ".join(fmt(v) for v in a), fmt(d), fmt(x), abs(float(y)) and fmt(abs(y)) or "0.0L"))
out.append("};")

with open(__file__.replace(".py", ".inc"), "w") as f:
    f.write("// Generated by geosolve_expected.py (numpy); do not edit.\n")
    f.write("\n".join(out) + "\n")
