/*
 * Evaluates special functions (gamma, beta, exponential, Fresnel, sine and cosine integrals,
 * Legendre, Bessel, Airy) and keeps a small stack for complex arithmetic. The numerical helpers
 * work in long double, and the public functions wrap them and round the result to double, with
 * BinomialCoefficientExt as the exception. Gamma, beta and exponential integral errors go into one
 * shared flag that the caller reads with GammaError(), whereas the Legendre, Bessel and Airy
 * functions report through an err argument. The stack and the flag are plain globals, so a
 * sequence of stack calls, or a computation and its GammaError() check, must not be interleaved
 * with another one.
 */
#include "analysis/MathFunctions.h"

#include <cmath>
#include <complex>

namespace {

using Ext = long double;
using Cx = std::complex<Ext>;

constexpr Ext kPi = 3.141592653589793238462643383279502884L;
constexpr Ext kEuler = 0.5772156649015329L;
constexpr Ext kTiny = 1e-30L;  // floor for continued-fraction denominators
constexpr Ext kBig = 1e30L;    // start of the modified Lentz method
// Relative change at which the gamma, beta, exponential, Fresnel and sine/cosine loops stop. It
// limits their results to about seven digits, whatever long double could hold.
constexpr Ext kEps = 1e-7L;
// Running out of these steps raises no error: the loop ends and its latest value is used.
constexpr int kMaxIter = 150;
constexpr Ext kBesselEps = 1e-16L;
constexpr int kBesselMaxIter = 10000;
// The first continued fraction for J needs roughly x steps to converge, so this limit goes
// together with kBesselMaxIter. Raising it alone would send more arguments through the full loop
// just to reach the fallback.
constexpr Ext kBesselAsymptoticX = 10000;

const Ext kSqrt2Pi = std::sqrt(2 * kPi);
const Ext kThird = 1.0L / 3;
const Ext kTwoThirds = 2.0L / 3;
const Ext kOneOverSqrt3 = 1 / std::sqrt(3.0L);

// Sticky: once set, the incomplete gamma and beta functions and the exponential integrals return
// early until GammaError() clears it. An error left unread therefore spoils later, unrelated
// calls.
bool gammaErrorFlag = false;

TComplex complexStack[kComplexStackSize];
// The top entry sits at complexTop - 1, and the count stays within 0 to kComplexStackSize because
// pushes and pops check it.
int complexTop = 0;  // number of entries

// Division scaled by the larger part of the divisor, as DivZ.
Cx scaledDivide(const Cx& num, const Cx& den) {
  const Ext a = num.real(), b = num.imag(), c = den.real(), d = den.imag();
  // Dividing by the larger part keeps |r| at or below 1 and avoids squaring the divisor, which
  // could overflow. For (1+2i)/(3+4i), r = 0.75 and q = 6.25, which gives 0.44+0.08i. A zero
  // divisor yields NaN parts rather than an error.
  if (std::fabs(c) >= std::fabs(d)) {
    const Ext r = d / c, q = c + d * r;
    return Cx((a + b * r) / q, (b - a * r) / q);
  }
  const Ext r = c / d, q = c * r + d;
  return Cx((a * r + b) / q, (b * r - a) / q);
}

// Lanczos approximation of ln Gamma, meant for x > 0 only. The sum approximates Gamma(x+1), and
// the division by x inside the last logarithm brings it back to Gamma(x).
Ext lnGammaPosx(Ext x) {
  static const Ext cof[6] = {76.18009172947146L,  -86.50532032941677L,    24.01409824083091L,
                             -1.231739572450155L, 0.1208650973866179e-2L, -0.5395239384953e-5L};
  Ext ser = 1.000000000190015L;
  for (int j = 0; j < 6; ++j) ser += cof[j] / (x + j + 1);
  const Ext t = x + 5.5L;
  return (x + 0.5L) * std::log(t) - t + std::log(kSqrt2Pi * ser / x);
}

// Gamma has its poles at zero and the negative integers.
bool isPole(Ext x) { return x <= 0 && x == std::floor(x); }

Ext lnGamma(Ext x, int32_t& sign) {
  sign = 1;
  if (x > 0) return lnGammaPosx(x);
  if (isPole(x)) {
    gammaErrorFlag = true;
    return 0;
  }
  // Reflection: Gamma(x) Gamma(1-x) = pi / sin(pi x). As Gamma(1-x) is positive here, the sine
  // alone decides the sign. For x = -0.5, s = -1, so sign is -1 and the logarithm is about 1.2655,
  // giving Gamma(-0.5) of about -3.545.
  const Ext s = std::sin(kPi * (1 - x));
  sign = s >= 0 ? 1 : -1;
  return std::log(kPi / std::fabs(s)) - lnGammaPosx(1 - x);
}

// Power series for the regularised lower function P(a, x). It converges fast for x below a + 1 and
// needs x > 0 because of the logarithm.
Ext gser(Ext a, Ext x) {
  Ext term = 1 / a, sum = term;
  for (int n = 1; n <= kMaxIter; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kEps) break;
  }
  int32_t sign;
  return sum * std::exp(a * std::log(x) - x - lnGamma(a, sign));
}

// Keeps the next division of a continued fraction finite when a denominator happens to cancel to
// zero.
Ext floorTiny(Ext v) { return std::fabs(v) < kTiny ? kTiny : v; }

// Continued fraction by the modified Lentz method. It gives the upper function Q(a, x) = 1 - P(a,
// x), not P, so incompleteGamma subtracts it from 1.
Ext gcf(Ext a, Ext x) {
  Ext b = x + 1 - a, c = kBig, d = 1 / floorTiny(b), h = d;
  for (int i = 1; i <= kMaxIter; ++i) {
    const Ext an = -i * (i - a);
    b += 2;
    d = 1 / floorTiny(an * d + b);
    c = floorTiny(b + an / c);
    const Ext del = c * d;
    h *= del;
    if (std::fabs(del - 1) < kEps) break;
  }
  int32_t sign;
  return h * std::exp(a * std::log(x) - x - lnGamma(a, sign));
}

Ext incompleteGamma(Ext a, Ext x) {
  if (x < 0 || a <= 0) gammaErrorFlag = true;
  // Also catches a flag left by an earlier call, not just the test above.
  if (gammaErrorFlag) return 0;
  // Must come before the series, which takes log(x).
  if (x == 0) return 0;
  // Each method is used where it converges quickly: a = 0.5, x = 1 takes the series, while x = 4
  // lies above 1.5 and takes the continued fraction.
  if (x < a + 1) return gser(a, x);
  return 1 - gcf(a, x);
}

// Continued fraction of the incomplete beta function, without its prefactor. Each pass applies the
// even and then the odd coefficient, and only the change from the odd one is tested for
// convergence.
Ext betacf(Ext x, Ext a, Ext b) {
  const Ext qab = a + b, qap = a + 1, qam = a - 1;
  Ext c = 1, d = 1 / floorTiny(1 - qab * x / qap), h = d;
  for (int m = 1; m <= kMaxIter; ++m) {
    const int m2 = 2 * m;
    Ext aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1 / floorTiny(1 + aa * d);
    c = floorTiny(1 + aa / c);
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1 / floorTiny(1 + aa * d);
    c = floorTiny(1 + aa / c);
    const Ext del = d * c;
    h *= del;
    if (std::fabs(del - 1) < kEps) break;
  }
  return h;
}

Ext incompleteBeta(Ext x, Ext a, Ext b) {
  // A pole of a or b is a domain error even where the prefactor is not computed (x = 0 or 1).
  if (isPole(a) || isPole(b)) gammaErrorFlag = true;
  if (gammaErrorFlag) return 0;
  int32_t s1, s2, s3;
  // Stays 0 at x = 0 and x = 1, where the logarithms would be infinite. For positive a and b the
  // returns below then give exactly 0 and 1.
  Ext bt = 0;
  if (x != 0 && x != 1)
    bt = std::exp(lnGamma(a + b, s1) - lnGamma(a, s2) - lnGamma(b, s3) + a * std::log(x) + b * std::log(1 - x));
  // The sum a + b can be a pole when neither a nor b is, as with a = b = -0.5, and only lnGamma
  // notices that.
  if (gammaErrorFlag) return 0;
  // Above this bound the fraction converges slowly, so the symmetry I(x; a, b) = 1 - I(1-x; b, a)
  // is used. With x = 0.9, a = 2, b = 3 the bound is 3/7, and betacf runs on 0.1, 3, 2 instead.
  // The prefactor bt is the same for both forms.
  if (x < (a + 1) / (a + b + 2)) return bt * betacf(x, a, b) / a;
  return 1 - bt * betacf(1 - x, b, a) / b;
}

// Works from factorials as Gamma(n+1), so 0 <= k <= n keeps each argument at 1 or more.
Ext lnBinomial(Ext n, Ext k) { return lnGammaPosx(n + 1) - lnGammaPosx(k + 1) - lnGammaPosx(n - k + 1); }

// Clenshaw's recurrence, from the highest coefficient down. The range a to b is mapped to -1 to 1,
// and c[0] counts half, so the tables must be stored under that convention.
Ext chebev(const double* c, int used, Ext x, Ext a, Ext b) {
  Ext d = 0, dd = 0;
  const Ext y = (2 * x - a - b) / (b - a), y2 = 2 * y;
  for (int j = used - 1; j >= 1; --j) {
    const Ext sv = d;
    d = y2 * d - dd + c[j];
    dd = sv;
  }
  return y * d - dd + 0.5L * c[0];
}

// The lengths of this table and the next are repeated as plain numbers in beschb and must change
// together with them.
const double kTemme1[7] = {-1.142022680371168e0, 6.5165112670737e-3, 3.087090173086e-4, -3.4706269649e-6,
                           6.9437664e-9,         3.67795e-11,        -1.356e-13};
const double kTemme2[8] = {1.843740587300905e0, -7.68528408447867e-2, 1.2719271366546e-3, -4.9717367042e-6,
                           -3.31261198e-8,      2.423096e-10,         -1.702e-13,         -1.49e-15};

// Valid for |x| <= 1/2, which 8x² - 1 maps onto -1 to 1. gampl and gammi come out as 1/Gamma(1+x)
// and 1/Gamma(1-x).
void beschb(Ext x, Ext& gam1, Ext& gam2, Ext& gampl, Ext& gammi) {
  const Ext xx = 8 * x * x - 1;
  gam1 = chebev(kTemme1, 7, xx, -1, 1);
  gam2 = chebev(kTemme2, 8, xx, -1, 1);
  gampl = gam2 - x * gam1;
  gammi = gam2 + x * gam1;
}

// Leading term for large x. The corrections it drops grow with nu²/x, so x has to be large against
// the square of the order. The derivatives include the slope of the amplitude, which is -amp/(2x).
void jyAsymptotic(Ext nu, Ext x, Ext& j, Ext& y, Ext& jp, Ext& yp) {
  const Ext phi = x - (nu + 0.5L) * kPi / 2, amp = std::sqrt(2 / (kPi * x));
  j = amp * std::cos(phi);
  y = amp * std::sin(phi);
  jp = -y - j / (2 * x);
  yp = j - y / (2 * x);
}

// J, Y and their derivatives for order xnu >= 0 and x > 0.
void besselJYPositive(Ext xnu, Ext x, Ext& rj, Ext& ry, Ext& rjp, Ext& ryp) {
  if (x > kBesselAsymptoticX) {
    jyAsymptotic(xnu, x, rj, ry, rjp, ryp);
    return;
  }
  // Number of whole orders to step down. Below x = 2 it leaves xmu within ±1/2, as beschb
  // requires; otherwise it goes down only to about the turning point, where the second continued
  // fraction works. Order 5.3 gives nl = 5 and xmu = 0.3 at x = 1, but nl = 3 and xmu = 2.3 at x =
  // 3.
  const int nl = x < 2 ? int(xnu + 0.5L) : std::max(0, int(xnu - x + 1.5L));
  const Ext xmu = xnu - nl, xmu2 = xmu * xmu, xi = 1 / x, xi2 = 2 * xi, w = xi2 / kPi;
  int isign = 1;
  Ext h = xnu * xi;
  if (h < kTiny) h = kTiny;
  Ext b = xi2 * xnu, d = 0, c = h;
  int i;
  // This continued fraction yields h = J'/J at order xnu. Each negative d flips isign, which ends
  // up as the sign of J.
  for (i = 1; i <= kBesselMaxIter; ++i) {
    b += xi2;
    d = b - d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b - 1 / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const Ext del = c * d;
    h = del * h;
    if (d < 0) isign = -isign;
    if (std::fabs(del - 1) < kBesselEps) break;
  }
  if (i > kBesselMaxIter) {
    jyAsymptotic(xnu, x, rj, ry, rjp, ryp);
    return;
  }
  // Only the ratio J'/J is known so far, so the recurrence starts from an arbitrary tiny J with
  // the right sign. It runs downwards, the stable direction for J, and the true scale is applied
  // at the end.
  Ext rjl = isign * kTiny, rjpl = h * rjl;
  const Ext rjl1 = rjl, rjp1 = rjpl;
  Ext fact = xnu * xi;
  for (int l = nl; l >= 1; --l) {
    const Ext rjtemp = fact * rjl + rjpl;
    fact -= xi;
    rjpl = fact * rjtemp - rjl;
    rjl = rjtemp;
  }
  // f divides by this value, which the recurrence can bring to exactly zero.
  if (rjl == 0) rjl = kBesselEps;
  const Ext f = rjpl / rjl;
  Ext rjmu, rymu, rymup, ry1;
  if (x < 2) {
    const Ext x2 = 0.5L * x, pimu = kPi * xmu;
    // At a whole order pimu is 0 and pimu / sin(pimu) would be 0/0, so the limit 1 is used. fact2
    // and fact3 are guarded in the same way.
    fact = std::fabs(pimu) < kBesselEps ? 1 : pimu / std::sin(pimu);
    d = -std::log(x2);
    Ext e = xmu * d;
    const Ext fact2 = std::fabs(e) < kBesselEps ? 1 : std::sinh(e) / e;
    Ext gam1, gam2, gampl, gammi;
    beschb(xmu, gam1, gam2, gampl, gammi);
    Ext ff = 2 / kPi * fact * (gam1 * std::cosh(e) + gam2 * fact2 * d);
    e = std::exp(e);
    Ext p = e / (gampl * kPi);
    Ext q = 1 / (e * kPi * gammi);
    const Ext pimu2 = 0.5L * pimu;
    const Ext fact3 = std::fabs(pimu2) < kBesselEps ? 1 : std::sin(pimu2) / pimu2;
    const Ext r = kPi * pimu2 * fact3 * fact3;
    c = 1;
    d = -x2 * x2;
    Ext sum = ff + r * q, sum1 = p;
    for (i = 1; i <= kBesselMaxIter; ++i) {
      ff = (i * ff + p + q) / (Ext(i) * i - xmu2);
      c *= d / i;
      p /= i - xmu;
      q /= i + xmu;
      const Ext del = c * (ff + r * q);
      sum += del;
      const Ext del1 = c * p - i * del;
      sum1 += del1;
      if (std::fabs(del) < (1 + std::fabs(sum)) * kBesselEps) break;
    }
    rymu = -sum;
    ry1 = -sum1 * xi2;
    rymup = xmu * xi * rymu - ry1;
    // The Wronskian J Y' - J' Y = 2/(pi x), held in w, fixes the size of J once Y, Y' and the
    // ratio f are known.
    rjmu = w / (rymup - f * rymu);
  } else {
    // For x >= 2 a complex continued fraction gives p + iq, the logarithmic derivative of J + iY.
    // Real and imaginary parts are carried in separate variables.
    Ext a = 0.25L - xmu2, p = -0.5L * xi, q = 1;
    const Ext br = 2 * x;
    Ext bi = 2;
    fact = a * xi / (p * p + q * q);
    Ext cr = br + q * fact, ci = bi + p * fact;
    Ext den = br * br + bi * bi;
    Ext dr = br / den, di = -bi / den;
    Ext dlr = cr * dr - ci * di, dli = cr * di + ci * dr;
    Ext temp = p * dlr - q * dli;
    q = p * dli + q * dlr;
    p = temp;
    for (i = 2; i <= kBesselMaxIter; ++i) {
      a += 2 * (i - 1);
      bi += 2;
      dr = a * dr + br;
      di = a * di + bi;
      if (std::fabs(dr) + std::fabs(di) < kTiny) dr = kTiny;
      fact = a / (cr * cr + ci * ci);
      cr = br + cr * fact;
      ci = bi - ci * fact;
      if (std::fabs(cr) + std::fabs(ci) < kTiny) cr = kTiny;
      den = dr * dr + di * di;
      dr /= den;
      di /= -den;
      dlr = cr * dr - ci * di;
      dli = cr * di + ci * dr;
      temp = p * dlr - q * dli;
      q = p * dli + q * dlr;
      p = temp;
      if (std::fabs(dlr - 1) + std::fabs(dli) < kBesselEps) break;
    }
    const Ext gam = (p - f) / q;
    rjmu = std::sqrt(w / ((p - f) * gam + q));
    // The square root loses the sign, which is taken back from the recurrence value at the same
    // order.
    rjmu = std::copysign(rjmu, rjl);
    rymu = rjmu * gam;
    rymup = rymu * (p + q / gam);
    ry1 = xmu * xi * rymu - rymup;
  }
  // Ratio of the true J to the unscaled one at order xmu. It also scales the pair saved at order
  // xnu before the recurrence.
  fact = rjmu / rjl;
  rj = rjl1 * fact;
  rjp = rjp1 * fact;
  // Y is stable upwards, so it climbs from xmu back to xnu. ry1 stays one order ahead because the
  // derivative below needs it.
  for (i = 1; i <= nl; ++i) {
    const Ext rytemp = (xmu + i) * xi2 * ry1 - rymu;
    rymu = ry1;
    ry1 = rytemp;
  }
  ry = rymu;
  ryp = xnu * xi * rymu - ry1;
}

// The order is no parameter because the leading terms for large x do not depend on it.
void ikAsymptotic(Ext x, Ext& ri, Ext& rk, Ext& rip, Ext& rkp) {
  const Ext root = std::sqrt(2 * kPi * x);
  ri = std::exp(x) / root;
  rk = kPi * std::exp(-x) / root;
  rip = (1 - 1 / (2 * x)) * ri;
  rkp = -(1 + 1 / (2 * x)) * rk;
}

void besselIKPositive(Ext xnu, Ext x, Ext& ri, Ext& rk, Ext& rip, Ext& rkp) {
  const int nl = int(xnu + 0.5L);
  const Ext xmu = xnu - nl, xmu2 = xmu * xmu, xi = 1 / x, xi2 = 2 * xi;
  Ext h = xnu * xi;
  if (h < kTiny) h = kTiny;
  Ext b = xi2 * xnu, d = 0, c = h;
  int i;
  // b, c and d stay positive here, so the guards against zero used for J are not needed.
  for (i = 1; i <= kBesselMaxIter; ++i) {
    b += xi2;
    d = 1 / (b + d);
    c = b + 1 / c;
    const Ext del = c * d;
    h = del * h;
    if (std::fabs(del - 1) < kBesselEps) break;
  }
  if (i > kBesselMaxIter) {
    ikAsymptotic(x, ri, rk, rip, rkp);
    return;
  }
  Ext ril = kTiny, ripl = h * ril;
  const Ext ril1 = ril, rip1 = ripl;
  Ext fact = xnu * xi;
  for (int l = nl; l >= 1; --l) {
    const Ext ritemp = fact * ril + ripl;
    fact -= xi;
    ripl = fact * ritemp + ril;
    ril = ritemp;
  }
  const Ext f = ripl / ril;
  Ext rkmu, rk1;
  if (x < 2) {
    const Ext x2 = 0.5L * x, pimu = kPi * xmu;
    fact = std::fabs(pimu) < kBesselEps ? 1 : pimu / std::sin(pimu);
    d = -std::log(x2);
    Ext e = xmu * d;
    const Ext fact2 = std::fabs(e) < kBesselEps ? 1 : std::sinh(e) / e;
    Ext gam1, gam2, gampl, gammi;
    beschb(xmu, gam1, gam2, gampl, gammi);
    Ext ff = fact * (gam1 * std::cosh(e) + gam2 * fact2 * d);
    Ext sum = ff;
    e = std::exp(e);
    Ext p = 0.5L * e / gampl, q = 0.5L / (e * gammi);
    c = 1;
    d = x2 * x2;
    Ext sum1 = p;
    for (i = 1; i <= kBesselMaxIter; ++i) {
      ff = (i * ff + p + q) / (Ext(i) * i - xmu2);
      c *= d / i;
      p /= i - xmu;
      q /= i + xmu;
      const Ext del = c * ff;
      sum += del;
      const Ext del1 = c * (p - i * ff);
      sum1 += del1;
      if (std::fabs(del) < std::fabs(sum) * kBesselEps) break;
    }
    rkmu = sum;
    rk1 = sum1 * xi2;
  } else {
    // Steed's method for x >= 2: h follows the continued fraction while s gathers the sum that
    // normalises K. The factor exp(-x) is applied only after the loop.
    b = 2 * (1 + x);
    d = 1 / b;
    Ext delh = d;
    h = d;
    Ext q1 = 0, q2 = 1;
    const Ext a1 = 0.25L - xmu2;
    Ext q = a1;
    c = a1;
    Ext a = -a1;
    Ext s = 1 + q * delh;
    for (i = 2; i <= kBesselMaxIter; ++i) {
      a -= 2 * (i - 1);
      c = -a * c / i;
      const Ext qnew = (q1 - b * q2) / a;
      q1 = q2;
      q2 = qnew;
      q += c * qnew;
      b += 2;
      d = 1 / (b + a * d);
      delh = (b * d - 1) * delh;
      h += delh;
      const Ext dels = q * delh;
      s += dels;
      if (std::fabs(dels / s) < kBesselEps) break;
    }
    h = a1 * h;
    rkmu = std::sqrt(kPi / (2 * x)) * std::exp(-x) / s;
    rk1 = rkmu * (xmu + x + 0.5L - h) * xi;
  }
  const Ext rkmup = xmu * xi * rkmu - rk1;
  const Ext rimu = xi / (f * rkmu - rkmup);
  ri = (rimu * ril1) / ril;
  rip = (rimu * rip1) / ril;
  for (i = 1; i <= nl; ++i) {
    const Ext rktemp = (xmu + i) * xi2 * rk1 + rkmu;
    rkmu = rk1;
    rk1 = rktemp;
  }
  rk = rkmu;
  rkp = xnu * xi * rkmu - rk1;
}

// cos(pi mu) and sin(pi mu), exact at whole and half orders: there the
// reflection must not multiply a huge Y or K by a rounded zero.
void cosSinPi(Ext mu, Ext& cs, Ext& sn) {
  // Both callers pass |nu|, so r lies from 0 up to but not including 2. For mu = 2.5, r = 0.5 and
  // the result is cs = 0, sn = 1.
  const Ext r = std::fmod(mu, Ext(2));  // exact
  if (r == 0 || r == 1) {
    cs = r == 0 ? 1 : -1;
    sn = 0;
  } else if (r == 0.5L || r == 1.5L) {
    cs = 0;
    sn = r == 0.5L ? 1 : -1;
  } else {
    cs = std::cos(kPi * r);
    sn = std::sin(kPi * r);
  }
}

// The comparisons are negated so that NaN counts as bad too. The order limit also bounds the
// conversion to int and the recurrence loops that depend on it.
bool besselArgumentsBad(Ext nu, Ext x) { return !(x > 0) || std::isinf(x) || !(std::fabs(nu) <= kMaxBesselOrder); }

void besselJY(Ext nu, Ext x, Ext& j, Ext& y, Ext& jp, Ext& yp, bool& err) {
  err = besselArgumentsBad(nu, x);
  if (err) {
    j = y = jp = yp = 0;
    return;
  }
  const Ext mu = std::fabs(nu);
  besselJYPositive(mu, x, j, y, jp, yp);
  if (nu < 0) {
    Ext cs, sn;
    cosSinPi(mu, cs, sn);
    // J and Y of order -mu each mix both values of order mu, so the new ones go into temporaries
    // before anything is overwritten. For nu = -1, cs = -1 and sn = 0, which negates both.
    const Ext jn = cs * j - sn * y, yn = sn * j + cs * y;
    const Ext jpn = cs * jp - sn * yp, ypn = sn * jp + cs * yp;
    j = jn;
    y = yn;
    jp = jpn;
    yp = ypn;
  }
}

void besselIK(Ext nu, Ext x, Ext& i, Ext& k, Ext& ip, Ext& kp, bool& err) {
  err = besselArgumentsBad(nu, x);
  if (err) {
    i = k = ip = kp = 0;
    return;
  }
  const Ext mu = std::fabs(nu);
  besselIKPositive(mu, x, i, k, ip, kp);
  if (nu < 0) {
    Ext cs, sn;
    cosSinPi(mu, cs, sn);
    sn *= 2 / kPi;
    if (sn != 0) {
      i += sn * k;
      ip += sn * kp;
    }
  }
}

}  // namespace

// Complex stack ---------------------------------------------------------------

void SetZ(double re, double im) {
  // A push onto a full stack is dropped without notice; ComplexStackDepth() lets a caller check
  // beforehand.
  if (complexTop >= kComplexStackSize) return;
  complexStack[complexTop++] = TComplex{re, im};
}
void GetZ(double& re, double& im) {
  TComplex z;
  GetZC(z);
  re = z.Re;
  im = z.Im;
}
void SetZC(const TComplex& z) { SetZ(z.Re, z.Im); }
void GetZC(TComplex& z) {
  // Popping an empty stack hands back a default TComplex and leaves the count at 0.
  if (complexTop <= 0) {
    z = TComplex{};
    return;
  }
  z = complexStack[--complexTop];
}
// Copies the top entry without removing it, unlike GetZC.
void StoZC(TComplex& z) { z = complexTop > 0 ? complexStack[complexTop - 1] : TComplex{}; }
void ClrAllZ() {
  for (TComplex& z : complexStack) z = TComplex{};
  complexTop = 0;
}
void ChsZ() {
  if (complexTop <= 0) return;
  TComplex& z = complexStack[complexTop - 1];
  z.Re = -z.Re;
  z.Im = -z.Im;
}
// Reads the top entry as polar, magnitude in Re and angle in radians in Im, and replaces it by its
// rectangular form. (2, pi/2) becomes about (0, 2).
void RealImagZ() {
  if (complexTop <= 0) return;
  TComplex& z = complexStack[complexTop - 1];
  const double r = z.Re, theta = z.Im;
  z.Re = r * std::cos(theta);
  z.Im = r * std::sin(theta);
}
void InvZ() {
  if (complexTop <= 0) return;
  TComplex& z = complexStack[complexTop - 1];
  const Cx q = scaledDivide(Cx(1, 0), Cx(z.Re, z.Im));
  z = TComplex{double(q.real()), double(q.imag())};
}
void AddZ() {
  // With fewer than two operands the stack is left as it was. Otherwise two entries go and one
  // comes back, so the push has room.
  if (complexTop < 2) return;
  TComplex b, a;
  GetZC(b);
  GetZC(a);
  SetZ(a.Re + b.Re, a.Im + b.Im);
}
void MulZ() {
  if (complexTop < 2) return;
  TComplex b, a;
  GetZC(b);
  GetZC(a);
  SetZ(a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re);
}
void DivZ() {
  if (complexTop < 2) return;
  TComplex b, a;
  // The entry pushed last is the divisor: pushing 6, then 3, and calling DivZ leaves 2.
  GetZC(b);
  GetZC(a);
  const Cx q = scaledDivide(Cx(a.Re, a.Im), Cx(b.Re, b.Im));
  SetZ(double(q.real()), double(q.imag()));
}
int ComplexStackDepth() { return complexTop; }

// Gamma family ----------------------------------------------------------------

bool GammaError() {
  // Reading also clears, so a second call returns false. Call it before a computation to drop an
  // old error and after it to learn of a new one.
  const bool was = gammaErrorFlag;
  gammaErrorFlag = false;
  return was;
}

double LnGammaPosx(double x) { return double(lnGammaPosx(x)); }

double LnGamma(double x, int32_t& sign) { return double(lnGamma(x, sign)); }

double Gamma(double x) {
  int32_t sign;
  const Ext lg = lnGamma(x, sign);
  // At a pole lnGamma has set the flag and returned 0, which exp would turn into a plausible 1.
  if (isPole(x)) return 0;
  return double(sign * std::exp(lg));
}

double IncompleteGammaBySeries(double a, double x) { return double(gser(a, x)); }

// Returns the complement of what IncompleteGammaBySeries returns: the two add up to 1 for the same
// a and x.
double IncompleteGammaByContinuedFraction(double a, double x) { return double(gcf(a, x)); }

double IncompleteGamma(double a, double x) { return double(incompleteGamma(a, x)); }

// erf(x) = P(1/2, x²) for x >= 0. Squaring loses the sign, and since erf is odd it is put back at
// the end.
double erfErrorFunction(double x) {
  const Ext p = incompleteGamma(0.5L, Ext(x) * x);
  return double(x < 0 ? -p : p);
}

double erfcErrorFunctionComplement(double x) {
  const Ext p = incompleteGamma(0.5L, Ext(x) * x);
  // With the error flag set p is 0, so this returns 1 rather than 0.
  return double(x <= 0 ? 1 + p : 1 - p);
}

// Probability that a chi-square variable with n degrees of freedom does not exceed chiSquare.
double ChiSquareProbability(double chiSquare, double n) { return double(incompleteGamma(n / 2.0L, chiSquare / 2.0L)); }

// Beta family ------------------------------------------------------------------

double Beta(double a, double b) {
  int32_t s1, s2, s3;
  const Ext v = lnGamma(a, s1) + lnGamma(b, s2) - lnGamma(Ext(a) + b, s3);
  // Each sign is 1 or -1, so multiplying by s3 equals dividing by it. The flag is not tested here:
  // at a pole a number still comes back, and only GammaError() tells.
  return double(s1 * s2 * s3 * std::exp(v));
}

double IncBetaContinuedFraction(double x, double a, double b) { return double(betacf(x, a, b)); }

double IncompleteBeta(double x, double a, double b) {
  if (gammaErrorFlag) return 0;
  return double(incompleteBeta(x, a, b));
}

double StudentsDistribution(double t, double v) {
  if (gammaErrorFlag) return 0;
  // Two-sided: the probability that |T| stays below |t|. It is 0 at t = 0, where the beta argument
  // is 1.
  return double(1 - incompleteBeta(v / (v + Ext(t) * t), v / 2.0L, 0.5L));
}

double F_Distribution(double f, double v1, double v2) {
  if (gammaErrorFlag) return 0;
  // Upper tail: the probability that the ratio exceeds f, hence 1 at f = 0.
  return double(incompleteBeta(v2 / (v2 + Ext(v1) * f), v2 / 2.0L, v1 / 2.0L));
}

double CumulativeBinomialProbability(double p, double k, double n) {
  if (gammaErrorFlag) return 0;
  // Probability of k or more successes in n trials. p = 0.5, k = 1, n = 2 gives 0.75. k = 0 is a
  // pole of the beta function and raises the flag.
  return double(incompleteBeta(p, k, Ext(n) - k + 1));
}

long double BinomialCoefficientExt(uint16_t n, uint16_t k) {
  if (k > n) return 0;  // no way to choose more than there are
  // Rounds to the nearest whole number, which removes the error of the logarithms as long as it
  // stays below one half.
  return std::floor(std::exp(lnBinomial(n, k)) + 0.5L);
}

double BinomialCoefficient(uint16_t n, uint16_t k) { return double(BinomialCoefficientExt(n, k)); }

// Exponential integrals --------------------------------------------------------

double ExponentialIntegral(uint16_t n, double xd) {
  const Ext x = xd;
  if (x < 0) gammaErrorFlag = true;
  if (gammaErrorFlag) return 0;
  const int nm1 = int(n) - 1;
  // Order 0 has a closed form and must leave before nm1 = -1 reaches the formulas below.
  if (n == 0) return double(std::exp(-x) / x);
  if (x == 0) return double(1.0L / nm1);
  if (x > 1) {
    Ext b = x + n, c = kBig, d = 1 / b, h = d;
    for (int i = 1; i <= kMaxIter; ++i) {
      const Ext an = -Ext(i) * (nm1 + i);
      b += 2;
      d = 1 / (an * d + b);
      c = b + an / c;
      const Ext del = c * d;
      h *= del;
      if (std::fabs(del - 1) < kEps) break;
    }
    return double(h * std::exp(-x));
  }
  // Series for 0 < x <= 1. Term i = n-1 would divide by zero and is replaced by a logarithmic one:
  // for n = 3 the sum starts at 1/2, i = 1 is regular and i = 2 takes the other branch. For n = 1
  // the logarithm is already in the start value.
  Ext ans = nm1 != 0 ? 1.0L / nm1 : -std::log(x) - kEuler;
  Ext fact = 1;
  for (int i = 1; i <= kMaxIter; ++i) {
    fact *= -x / i;
    Ext del;
    if (i != nm1) {
      del = -fact / (i - nm1);
    } else {
      Ext psi = -kEuler;
      for (int ii = 1; ii <= nm1; ++ii) psi += 1.0L / ii;
      del = fact * (-std::log(x) + psi);
    }
    ans += del;
    if (std::fabs(del) < std::fabs(ans) * kEps) break;
  }
  return double(ans);
}

double ExponentialIntegralEi(double xd) {
  const Ext x = xd;
  if (x <= 0) gammaErrorFlag = true;
  if (gammaErrorFlag) return 0;
  if (x < kTiny) return double(std::log(x) + kEuler);
  // The bound is about 16.1. Below it the power series is summed; above it the asymptotic series
  // is accurate enough.
  if (x <= -std::log(kEps)) {
    Ext sum = 0, fact = 1;
    for (int k = 1; k <= kMaxIter; ++k) {
      fact *= x / k;
      const Ext term = fact / k;
      sum += term;
      if (term < kEps * sum) break;
    }
    return double(sum + std::log(x) + kEuler);
  }
  Ext sum = 0, term = 1;
  for (int k = 1; k <= kMaxIter; ++k) {
    const Ext prev = term;
    term *= k / x;
    if (term < kEps) break;
    // Terms k!/x^k shrink only until k reaches about x and then grow without limit. At the first
    // growth the previous term is taken back and the sum ends.
    if (term < prev) {
      sum += term;
    } else {
      sum -= prev;
      break;
    }
  }
  return double(std::exp(x) * (1 + sum) / x);
}

// Fresnel and sine/cosine integrals -------------------------------------------

void FresnelIntegralSC(double& s, double& c, double x) {
  const Ext t = std::fabs(Ext(x));
  Ext rs, rc;
  if (t < std::sqrt(kTiny)) {
    rs = 0;
    rc = t;
  } else if (t <= 1.5L) {
    Ext sum = 0, sums = 0, sumc = t, term = t;
    const Ext fact = kPi / 2 * t * t;
    int sign = 1, n = 3;
    bool odd = true;
    for (int k = 1; k <= kMaxIter; ++k) {
      term *= fact / k;
      sum += sign * term / n;
      const Ext test = std::fabs(sum) * kEps;
      // One series feeds both integrals: odd passes add to S, even ones to C, and sum switches
      // between them. The sign flips only after an S term, so it changes every second pass.
      if (odd) {
        sign = -sign;
        sums = sum;
        sum = sumc;
      } else {
        sumc = sum;
        sum = sums;
      }
      if (term < test) break;
      odd = !odd;
      n += 2;
    }
    rs = sums;
    rc = sumc;
  } else {
    // For larger t a complex continued fraction gives both integrals at once, C as the real part
    // and S as the imaginary part.
    const Ext pix2 = kPi * t * t;
    Cx b(1, -pix2), cc(1 / kTiny, 0);
    Cx d = scaledDivide(Cx(1, 0), b), h = d;
    int n = -1;
    for (int k = 2; k <= kMaxIter; ++k) {
      n += 2;
      const Ext a = -Ext(n) * (n + 1);
      b += Cx(4, 0);
      d = scaledDivide(Cx(1, 0), a * d + b);
      cc = b + scaledDivide(Cx(a, 0), cc);
      const Cx del = cc * d;
      h *= del;
      if (std::fabs(del.real() - 1) + std::fabs(del.imag()) < kEps) break;
    }
    h *= Cx(t, -t);
    const Cx cs = Cx(0.5L, 0.5L) * (Cx(1, 0) - Cx(std::cos(pix2 / 2), std::sin(pix2 / 2)) * h);
    rc = cs.real();
    rs = cs.imag();
  }
  // Both integrals are odd functions, so the work above uses |x| alone.
  if (x < 0) {
    rc = -rc;
    rs = -rs;
  }
  s = double(rs);
  c = double(rc);
}

void SineCosineIntegral(double& si, double& ci, double x) {
  const Ext t = std::fabs(Ext(x));
  if (t == 0) {
    si = 0;
    // Ci falls to minus infinity at 0; a large negative finite number is returned instead of
    // taking log(0).
    ci = -1e30;
    return;
  }
  Ext rs, rc;
  if (t > 2) {
    Cx b(1, t), c(1 / kTiny, 0);
    Cx d = scaledDivide(Cx(1, 0), b), h = d;
    for (int i = 2; i <= kMaxIter; ++i) {
      const Ext a = -Ext(i - 1) * (i - 1);
      b += Cx(2, 0);
      d = scaledDivide(Cx(1, 0), a * d + b);
      c = b + scaledDivide(Cx(a, 0), c);
      const Cx del = c * d;
      h *= del;
      if (std::fabs(del.real() - 1) + std::fabs(del.imag()) < kEps) break;
    }
    h *= Cx(std::cos(t), -std::sin(t));
    rc = -h.real();
    rs = kPi / 2 + h.imag();
  } else {
    Ext sums, sumc;
    if (t < std::sqrt(kTiny)) {
      sumc = 0;
      sums = t;
    } else {
      Ext sum = 0, fact = 1;
      sums = sumc = 0;
      int sign = 1;
      bool odd = true;
      for (int k = 1; k <= kMaxIter; ++k) {
        fact *= t / k;
        const Ext term = fact / k;
        sum += sign * term;
        const Ext errTerm = term / std::fabs(sum);
        // Si collects the odd powers and Ci the even ones, taking turns as in FresnelIntegralSC.
        if (odd) {
          sign = -sign;
          sums = sum;
          sum = sumc;
        } else {
          sumc = sum;
          sum = sums;
        }
        if (errTerm < kEps) break;
        odd = !odd;
      }
    }
    rs = sums;
    rc = sumc + std::log(t) + kEuler;
  }
  // Only Si is odd. For negative x, ci is the value at |x|.
  if (x < 0) rs = -rs;
  si = double(rs);
  ci = double(rc);
}

// Legendre ----------------------------------------------------------------------

double PLegendre(uint16_t l, uint16_t m, bool& err, double xd) {
  const Ext x = xd;
  // Written as a negation so that NaN is refused as well.
  err = !(std::fabs(x) <= 1);
  if (err) return 0;
  if (l < m) return 0;
  Ext pmm = 1;
  if (m > 0) {
    const Ext somx2 = std::sqrt((1 - x) * (1 + x));
    Ext fact = 1;
    for (int i = 1; i <= m; ++i) {
      // Builds the value for l = m from the odd factors 1, 3, 5 and so on. The minus sign puts the
      // factor (-1)^m into the result, so m = l = 1 gives -sqrt(1 - x²).
      pmm *= -fact * somx2;
      fact += 2;
    }
  }
  if (l == m) return double(pmm);
  Ext pmmp1 = x * (2 * m + 1) * pmm;
  if (l == m + 1) return double(pmmp1);
  Ext pll = 0;
  for (int ll = m + 2; ll <= l; ++ll) {
    // Raises the degree by one at fixed m. For l = 2, m = 0, x = 0.5: (0.5 · 3 · 0.5 - 1) / 2 =
    // -0.125.
    pll = (x * (2 * ll - 1) * pmmp1 - (ll + m - 1) * pmm) / (ll - m);
    pmm = pmmp1;
    pmmp1 = pll;
  }
  return double(pll);
}

// Bessel ------------------------------------------------------------------------

double ChebyshevEvaluation(const double* coefficients, int count, int used, double x, double a, double b) {
  // The clamp keeps the sum inside the table, but c[0] is read even for a count of 0, so the table
  // needs at least one entry.
  return double(chebev(coefficients, std::max(0, std::min(count, used)), x, a, b));
}

void BesselChebyshev(double& gamma1, double& gamma2, double& gammaPlus, double& gammaMinus, double x) {
  Ext g1, g2, gp, gm;
  beschb(x, g1, g2, gp, gm);
  gamma1 = double(g1);
  gamma2 = double(g2);
  gammaPlus = double(gp);
  gammaMinus = double(gm);
}

void BesselJY(double nu, double x, double& j, double& y, double& jp, double& yp, bool& err) {
  Ext rj, ry, rjp, ryp;
  besselJY(nu, x, rj, ry, rjp, ryp, err);
  j = double(rj);
  y = double(ry);
  jp = double(rjp);
  yp = double(ryp);
}

void BesselJYAsymptotic(double nu, double x, double& j, double& y, double& jp, double& yp) {
  Ext rj, ry, rjp, ryp;
  jyAsymptotic(nu, x, rj, ry, rjp, ryp);
  j = double(rj);
  y = double(ry);
  jp = double(rjp);
  yp = double(ryp);
}

void BesselIK(double nu, double x, double& i, double& k, double& ip, double& kp, bool& err) {
  Ext ri, rk, rip, rkp;
  besselIK(nu, x, ri, rk, rip, rkp, err);
  i = double(ri);
  k = double(rk);
  ip = double(rip);
  kp = double(rkp);
}

void BesselIKAsymptotic(double x, double& i, double& k, double& ip, double& kp) {
  Ext ri, rk, rip, rkp;
  ikAsymptotic(x, ri, rk, rip, rkp);
  i = double(ri);
  k = double(rk);
  ip = double(rip);
  kp = double(rkp);
}

void SphericalBesselJY(int32_t n, double& j, double& y, double xd, double& jp, double& yp, bool& err) {
  const Ext x = xd;
  Ext rj, ry, rjp, ryp;
  // Spherical functions are the ordinary ones of order n + 1/2 times sqrt(pi / (2x)). A negative n
  // works through the reflection in besselJY.
  besselJY(n + 0.5L, x, rj, ry, rjp, ryp, err);
  if (err) {
    j = y = jp = yp = 0;
    return;
  }
  const Ext f = std::sqrt(kPi / (2 * x));
  const Ext sj = f * rj, sy = f * ry;
  j = double(sj);
  y = double(sy);
  // Product rule: the factor f has the derivative -f/(2x), which brings in the second term.
  jp = double(f * rjp - sj / (2 * x));
  yp = double(f * ryp - sy / (2 * x));
}

namespace {

// Ai, Bi (derivative false) or Ai', Bi' (derivative true).
void airy(bool derivative, double& a, double& b, bool& err, double xd) {
  // Airy functions are Bessel functions of order 1/3, or 2/3 for the derivatives, at z = 2/3
  // |x|^1.5.
  const Ext x = xd, absx = std::fabs(x), rootx = std::sqrt(absx), z = kTwoThirds * absx * rootx;
  const Ext order = derivative ? kTwoThirds : kThird;
  err = std::isnan(x) || std::isinf(x);
  if (err) {
    a = b = 0;
    return;
  }
  Ext ra, rb;
  if (x > 0) {
    Ext ri, rk, rip, rkp;
    besselIK(order, z, ri, rk, rip, rkp, err);
    const Ext scale = derivative ? x : rootx;
    ra = (derivative ? -scale : scale) * kOneOverSqrt3 * rk / kPi;
    rb = scale * (rk / kPi + 2 * kOneOverSqrt3 * ri);
  } else if (x < 0) {
    Ext rj, ry, rjp, ryp;
    besselJY(order, z, rj, ry, rjp, ryp, err);
    if (!derivative) {
      // For negative x both functions oscillate and are combined from J and Y.
      ra = 0.5L * rootx * (rj - kOneOverSqrt3 * ry);
      rb = -0.5L * rootx * (ry + kOneOverSqrt3 * rj);
    } else {
      ra = 0.5L * absx * (kOneOverSqrt3 * ry + rj);
      rb = 0.5L * absx * (kOneOverSqrt3 * rj - ry);
    }
  } else if (!derivative) {
    // The Bessel helpers refuse an argument of 0, so the values at x = 0 are constants. Bi(0) is
    // sqrt(3) times Ai(0), about 0.615.
    ra = 0.35502805L;
    rb = ra / kOneOverSqrt3;
  } else {
    ra = -0.2588194L;
    rb = -ra / kOneOverSqrt3;
  }
  a = double(ra);
  b = double(rb);
}

}  // namespace

void AiryAiBi(double& ai, double& bi, bool& err, double x) { airy(false, ai, bi, err, x); }

void dAiryAiBi_dx(double& aip, double& bip, bool& err, double x) { airy(true, aip, bip, err, x); }
