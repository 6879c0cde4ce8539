// The special functions against the GNU Scientific Library over grids of
// arguments. Tolerances follow the methods: the series and continued
// fractions stop at a relative change of 1e-7 (checked to about 1e-6), the
// Lanczos gamma is good to about 2e-10, the Bessel recurrences run to 1e-16
// (checked to 1e-10, with an absolute floor near their zeros).
#include <gtest/gtest.h>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_sf.h>

#include <cmath>
#include <vector>

#include "analysis/MathFunctions.h"

namespace {

// Runs each family of special functions over a grid of arguments and compares the results with the
// GNU Scientific Library, with closed forms or with recurrences. Nearly all inexact comparisons go
// through close, which takes a relative and an absolute tolerance; plain equality is kept for
// values that must come out exactly. The functions share two pieces of state that outlive a call,
// the sticky gamma indicator and the complex stack, so the fixture clears both before each test.
// Reading the indicator also clears it, so the place of every GammaError() call matters: it
// reports on all calls since the previous read and gives the next ones a clean start.
class MathFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library's default handler aborts the process on a domain or range error. With it off,
    // such a call returns normally and only the comparison at that point is affected.
    gsl_set_error_handler_off();
    // Called for its side effect: the read drops an indicator left set by an earlier test, which
    // would otherwise make the incomplete functions return 0 here.
    GammaError();
    ClrAllZ();
  }
};

::testing::AssertionResult close(double actual, double expected, double rtol, double atol = 0) {
  // With expected = 0 the relative part vanishes and only atol is left, so the default atol of 0
  // then demands an exact 0. For expected = 24 and rtol = 1e-10 the allowance is 2.4e-9. A NaN on
  // either side makes the comparison false and so fails.
  if (std::fabs(actual - expected) <= rtol * std::fabs(expected) + atol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " differs from " << expected << " by "
                                       << std::fabs(actual - expected) << " (rtol " << rtol << ", atol " << atol << ")";
}

const double kSeriesTolerance = 1e-6;
const double kBesselTolerance = 1e-10;

TEST_F(MathFunctions, GammaFamily) {
  // The grid ends at 170.5 because Gamma overflows a double a little above 171. The negative
  // arguments lie between the poles at the whole numbers.
  for (double x : {0.1, 0.5, 1.0, 1.5, 2.5, 5.0, 10.0, 20.5, 50.0, 100.0, 170.5, -0.5, -1.5, -2.5, -10.3}) {
    EXPECT_TRUE(close(Gamma(x), gsl_sf_gamma(x), 1e-9)) << x;
    int32_t sign = 0;
    gsl_sf_result lg;
    double gslSign;
    gsl_sf_lngamma_sgn_e(x, &lg, &gslSign);
    // The result is the logarithm of |Gamma|, and the sign comes back separately: Gamma(-0.5) is
    // negative, Gamma(-1.5) positive. The absolute tolerance is needed at x = 1, where the
    // logarithm is 0.
    EXPECT_TRUE(close(LnGamma(x, sign), lg.val, 1e-9, 1e-9)) << x;
    EXPECT_EQ(sign, int32_t(gslSign)) << x;
    if (x > 0) {
      EXPECT_TRUE(close(LnGammaPosx(x), lg.val, 1e-9, 1e-9)) << x;
    }
  }
  EXPECT_TRUE(close(Gamma(5), 24, 1e-10));
  EXPECT_TRUE(close(Gamma(0.5), std::sqrt(M_PI), 1e-10));
  EXPECT_TRUE(close(Gamma(-0.5), -2 * std::sqrt(M_PI), 1e-10));
  // One read is enough for the whole test, since the indicator would have stayed set after any
  // earlier call that raised it.
  EXPECT_FALSE(GammaError());
}

TEST_F(MathFunctions, GammaPolesSetTheStickyIndicator) {
  for (double pole : {0.0, -1.0, -2.0, -50.0}) {
    EXPECT_EQ(Gamma(pole), 0) << pole;
    EXPECT_TRUE(GammaError()) << pole;
    EXPECT_FALSE(GammaError()) << pole;  // reading clears it
  }
  // While it is set, the incomplete functions return 0 without computing.
  Gamma(-2);
  EXPECT_EQ(IncompleteGamma(1, 1), 0);
  EXPECT_EQ(IncompleteBeta(0.5, 2, 2), 0);
  EXPECT_EQ(ExponentialIntegral(1, 1), 0);
  EXPECT_EQ(ExponentialIntegralEi(1), 0);
  // Still set after four calls, so the incomplete functions neither clear nor consume it. This
  // read does, and the same IncompleteGamma(1, 1) that gave 0 above now has to give 1 - 1/e, about
  // 0.632.
  EXPECT_TRUE(GammaError());
  EXPECT_TRUE(close(IncompleteGamma(1, 1), 1 - std::exp(-1.0), kSeriesTolerance));
}

TEST_F(MathFunctions, IncompleteGamma) {
  for (double a : {0.5, 1.0, 2.0, 5.0, 10.0, 30.0})
    for (double x : {0.0, 0.1, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0}) {
      // At x = 0 the expected value is 0 and the relative tolerance allows nothing; the tiny floor
      // only matters there.
      EXPECT_TRUE(close(IncompleteGamma(a, x), gsl_sf_gamma_inc_P(a, x), kSeriesTolerance, 1e-300)) << a << " " << x;
      // Read at every point, so that a raised indicator is reported where it arose and does not
      // turn the following points into zeros.
      EXPECT_FALSE(GammaError());
    }
  // P(1, x) = 1 - e^-x below and above the switch at x = a + 1.
  for (double x : {0.5, 1.9, 2.1, 6.0}) EXPECT_TRUE(close(IncompleteGamma(1, x), 1 - std::exp(-x), kSeriesTolerance));
  // The two methods are called directly, each on its own side of the switch at a + 1 = 3. The
  // series gives P, the continued fraction the complement Q, so they are held against different
  // reference functions.
  EXPECT_TRUE(close(IncompleteGammaBySeries(2, 1), gsl_sf_gamma_inc_P(2, 1), kSeriesTolerance));
  EXPECT_TRUE(close(IncompleteGammaByContinuedFraction(2, 5), gsl_sf_gamma_inc_Q(2, 5), kSeriesTolerance));
  // The read at the end of each round also clears the indicator. Without it the second bad
  // argument would return 0 merely because the first had set it.
  for (double bad : {-1.0, -0.1}) {
    EXPECT_EQ(IncompleteGamma(1, bad), 0);
    EXPECT_TRUE(GammaError());
  }
  EXPECT_EQ(IncompleteGamma(0, 1), 0);
  EXPECT_TRUE(GammaError());
}

TEST_F(MathFunctions, ErrorFunctionsAndChiSquare) {
  for (double x : {-3.0, -1.0, -0.5, 0.0, 0.1, 0.5, 1.0, 2.0, 3.0, 5.0}) {
    EXPECT_TRUE(close(erfErrorFunction(x), gsl_sf_erf(x), kSeriesTolerance, 1e-300)) << x;
    // No absolute floor here: the small tail has to be right in relative terms. At x = 5 erfc is
    // about 1.5e-12, and forming it as 1 - erf(x) would leave only about four correct digits, too
    // few for this tolerance.
    EXPECT_TRUE(close(erfcErrorFunctionComplement(x), gsl_sf_erfc(x), kSeriesTolerance)) << x;
    EXPECT_EQ(erfErrorFunction(-x), -erfErrorFunction(x)) << x;  // odd
  }
  EXPECT_EQ(erfErrorFunction(0), 0);
  EXPECT_EQ(erfcErrorFunctionComplement(0), 1);
  for (double n : {1.0, 2.0, 5.0, 10.0})
    for (double chi : {0.0, 0.5, 1.0, 3.0, 10.0, 25.0})
      EXPECT_TRUE(close(ChiSquareProbability(chi, n), gsl_cdf_chisq_P(chi, n), kSeriesTolerance)) << chi << " " << n;
}

TEST_F(MathFunctions, BetaFamily) {
  for (double a : {0.5, 1.0, 2.0, 5.0, 10.0})
    for (double b : {0.5, 1.0, 3.0, 10.0}) {
      EXPECT_TRUE(close(Beta(a, b), gsl_sf_beta(a, b), 1e-9)) << a << " " << b;
      for (double x : {0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99})
        EXPECT_TRUE(close(IncompleteBeta(x, a, b), gsl_sf_beta_inc(a, b, x), kSeriesTolerance))
            << x << " " << a << " " << b;
      // The ends of the interval must be exact, not merely close.
      EXPECT_EQ(IncompleteBeta(0, a, b), 0);
      EXPECT_EQ(IncompleteBeta(1, a, b), 1);
    }
  // A negative argument is allowed as long as no gamma factor sits on a pole: Gamma(-0.5) *
  // Gamma(2) / Gamma(1.5) = -4.
  EXPECT_TRUE(close(Beta(-0.5, 2), gsl_sf_beta(-0.5, 2), 1e-9));
  EXPECT_FALSE(GammaError());
  // Gamma(-1) is a pole. The returned value is ignored; only the indicator counts.
  Beta(-1, 2);
  EXPECT_TRUE(GammaError());
  IncompleteBeta(0.5, 0, 2);
  EXPECT_TRUE(GammaError());
  // This depends on the read just before it: with the indicator still set the function would
  // return 0 and not NaN.
  EXPECT_TRUE(std::isnan(IncompleteBeta(1.5, 2, 2)));  // outside [0, 1]: reported by the evaluator

  // The function is the two-sided probability that |T| stays below t, hence 2P - 1 from the
  // one-sided distribution. For t = 1 and v = 1, P is 0.75 and the result 0.5.
  for (double t : {0.1, 0.5, 1.0, 2.0, 4.0})
    for (double v : {1.0, 2.0, 5.0, 30.0})
      EXPECT_TRUE(close(StudentsDistribution(t, v), 2 * gsl_cdf_tdist_P(t, v) - 1, kSeriesTolerance)) << t << " " << v;
  // This one is the upper tail, so it is compared with Q and not with P.
  for (double f : {0.2, 1.0, 3.0})
    for (double v1 : {1.0, 4.0, 10.0})
      for (double v2 : {2.0, 7.0})
        EXPECT_TRUE(close(F_Distribution(f, v1, v2), gsl_cdf_fdist_Q(f, v1, v2), kSeriesTolerance))
            << f << " " << v1 << " " << v2;
  // The function gives the probability of k or more successes, while the reference Q(k) means
  // strictly more than k, so it is asked for k - 1. k is unsigned and starts at 1, which keeps k -
  // 1 from wrapping.
  for (double p : {0.1, 0.5, 0.8})
    for (unsigned n : {5u, 12u, 40u})
      for (unsigned k : {1u, 3u, 5u})
        EXPECT_TRUE(close(CumulativeBinomialProbability(p, k, n), gsl_cdf_binomial_Q(k - 1, p, n), kSeriesTolerance))
            << p << " " << k << " " << n;
  // Covers everything since the read after IncompleteBeta(0.5, 0, 2), so the NaN case too has to
  // leave the indicator clear.
  EXPECT_FALSE(GammaError());
}

TEST_F(MathFunctions, BinomialCoefficient) {
  EXPECT_EQ(BinomialCoefficient(10, 3), 120);
  const double row[] = {1, 4, 6, 4, 1};
  for (uint16_t h = 0; h <= 4; ++h) EXPECT_EQ(BinomialCoefficient(4, h), row[h]) << h;
  // Exact whole numbers while the gamma sum's error stays below one half;
  // beyond, the relative error of the Lanczos sum.
  std::vector<uint64_t> pascal = {1};
  // Sixty rows fit: the largest entry, C(60, 30), is about 1.2e17, well within uint64_t. It is
  // beyond the whole numbers a double holds exactly, but that rounding is far below the 1e-9
  // tolerance.
  for (unsigned n = 0; n <= 60; ++n) {
    for (unsigned k = 0; k <= n; ++k) {
      // The largest coefficient up to n = 30 is C(30, 15) = 155117520. A relative error of 2e-10
      // is about 0.03 there, so rounding to the nearest whole number still gives the exact value.
      if (n <= 30)
        EXPECT_EQ(BinomialCoefficient(uint16_t(n), uint16_t(k)), double(pascal[k])) << n << " " << k;
      else
        EXPECT_TRUE(close(BinomialCoefficient(uint16_t(n), uint16_t(k)), double(pascal[k]), 1e-9)) << n << " " << k;
    }
    // Filling with ones sets both ends of the new row, and the loop then writes only the inner
    // entries: {1, 2, 1} becomes {1, 3, 3, 1}.
    std::vector<uint64_t> next(n + 2, 1);
    for (unsigned k = 1; k <= n; ++k) next[k] = pascal[k - 1] + pascal[k];
    pascal = next;
  }
  EXPECT_TRUE(close(BinomialCoefficient(100, 50), gsl_sf_choose(100, 50), 1e-9));
  EXPECT_EQ(BinomialCoefficient(3, 4), 0);  // more than there are
}

TEST_F(MathFunctions, ExponentialIntegrals) {
  for (unsigned n : {1u, 2u, 3u, 5u, 10u})
    for (double x : {0.01, 0.1, 0.5, 1.0, 1.5, 3.0, 10.0})
      EXPECT_TRUE(close(ExponentialIntegral(uint16_t(n), x), gsl_sf_expint_En(int(n), x), kSeriesTolerance))
          << n << " " << x;
  // Order 0 has the closed form e^-x / x, and at x = 0 order n gives 1 / (n - 1), which is 0.5 for
  // n = 3. Neither needs a series, hence the tight tolerance.
  EXPECT_TRUE(close(ExponentialIntegral(0, 2), std::exp(-2.0) / 2, 1e-15));
  EXPECT_TRUE(close(ExponentialIntegral(3, 0), 0.5, 1e-15));
  EXPECT_TRUE(close(ExponentialIntegral(1, 1), 0.21938393439552, 1e-6));
  // Ei switches to its asymptotic series above -ln(1e-7) = 16.12.
  for (double x : {1e-35, 0.01, 0.5, 1.0, 5.0, 10.0, 16.0, 16.2, 20.0, 30.0, 50.0, 200.0})
    EXPECT_TRUE(close(ExponentialIntegralEi(x), gsl_sf_expint_Ei(x), kSeriesTolerance)) << x;
  EXPECT_TRUE(close(ExponentialIntegralEi(1), 1.89511781635594, 1e-6));
  EXPECT_TRUE(close(ExponentialIntegralEi(20), 25615652.66405658882, 1e-6));
  EXPECT_FALSE(GammaError());
  EXPECT_EQ(ExponentialIntegral(1, -1), 0);
  EXPECT_TRUE(GammaError());
  EXPECT_EQ(ExponentialIntegralEi(0), 0);
  EXPECT_TRUE(GammaError());
  // The previous line has cleared the indicator, so the infinity is the function's own answer and
  // not the early return of 0.
  EXPECT_TRUE(std::isinf(ExponentialIntegral(1, 0)));  // the pole: reported by the evaluator
}

// Reference values by adaptive integration from 0 to x of sin or cos of (pi/2) t^2. The requested
// accuracy is far tighter than the 1e-6 it is used to check. A negative x is not passed in; the
// test covers that side by symmetry.
double fresnelByIntegration(bool sine, double x) {
  gsl_integration_workspace* w = gsl_integration_workspace_alloc(1000);
  gsl_function f;
  // Both lambdas must stay free of captures, because the library takes a plain function pointer.
  f.function = sine ? [](double t, void*) { return std::sin(M_PI / 2 * t * t); }
                    : [](double t, void*) { return std::cos(M_PI / 2 * t * t); };
  f.params = nullptr;
  double result = 0, error = 0;
  // The limit of 1000 subintervals must not exceed the size the workspace was allocated with.
  gsl_integration_qag(&f, 0, x, 1e-14, 1e-12, 1000, GSL_INTEG_GAUSS61, w, &result, &error);
  gsl_integration_workspace_free(w);
  return result;
}

TEST_F(MathFunctions, FresnelIntegrals) {
  for (double x : {1e-20, 0.1, 0.5, 1.0, 1.5, 1.6, 2.0, 3.0, 5.0, 8.0}) {
    double s = 0, c = 0;
    FresnelIntegralSC(s, c, x);
    // Below sqrt(1e-30) S is taken as 0 (it is about x^3).
    EXPECT_TRUE(close(s, fresnelByIntegration(true, x), kSeriesTolerance, 1e-40)) << x;
    // C needs no floor even at 1e-20, since it is close to x itself for small arguments.
    EXPECT_TRUE(close(c, fresnelByIntegration(false, x), kSeriesTolerance)) << x;
    double sn = 0, cn = 0;
    FresnelIntegralSC(sn, cn, -x);
    EXPECT_EQ(sn, -s) << x;  // both odd
    EXPECT_EQ(cn, -c) << x;
  }
}

TEST_F(MathFunctions, SineAndCosineIntegrals) {
  for (double x : {1e-20, 0.1, 0.5, 1.0, 2.0, 2.5, 5.0, 10.0, 30.0, 100.0}) {
    double si = 0, ci = 0;
    SineCosineIntegral(si, ci, x);
    EXPECT_TRUE(close(si, gsl_sf_Si(x), kSeriesTolerance)) << x;
    // Ci passes through zero, first near x = 0.62, and swings around it with falling amplitude, so
    // a relative tolerance alone would be too strict near those points.
    EXPECT_TRUE(close(ci, gsl_sf_Ci(x), kSeriesTolerance, 1e-8)) << x;
    double sin = 0, cin = 0;
    SineCosineIntegral(sin, cin, -x);
    EXPECT_EQ(sin, -si) << x;
    EXPECT_EQ(cin, ci) << x;  // Ci of |x|
  }
  // si starts at 1 so that the check for 0 proves the function wrote it.
  double si = 1, ci = 0;
  SineCosineIntegral(si, ci, 0);
  EXPECT_EQ(si, 0);
  // Ci tends to minus infinity at 0; the function returns this large finite number in its place.
  EXPECT_EQ(ci, -1e30);
}

TEST_F(MathFunctions, Legendre) {
  // Starts as true, so the first call has to clear it.
  bool err = true;
  for (int l = 0; l <= 8; ++l)
    for (int m = 0; m <= l; ++m)
      for (double x : {-0.9, -0.5, 0.0, 0.3, 0.7, 1.0}) {
        // The library leaves out the Condon-Shortley phase (-1)^m that these include.
        const double expected = gsl_sf_legendre_Plm(l, m, x);
        const double value = PLegendre(uint16_t(l), uint16_t(m), err, x);
        EXPECT_FALSE(err);
        // Only magnitudes are compared here; the closed forms below settle the sign. The floor
        // serves the points where the value is 0, such as x = 1 with m > 0, or x = 0 with l + m
        // odd.
        EXPECT_TRUE(close(std::fabs(value), std::fabs(expected), 1e-12, 1e-13)) << l << " " << m << " " << x;
      }
  for (double x : {-0.9, 0.0, 0.4}) {
    EXPECT_TRUE(close(PLegendre(2, 0, err, x), (3 * x * x - 1) / 2, 1e-15, 1e-16)) << x;
    // Odd m is the case that shows the phase: the result must be negative.
    EXPECT_TRUE(close(PLegendre(1, 1, err, x), -std::sqrt(1 - x * x), 1e-15)) << x;
    EXPECT_TRUE(close(PLegendre(3, 2, err, x), 15 * x * (1 - x * x), 1e-14, 1e-15)) << x;
  }
  // An order above the degree is a valid question with the answer 0, while |x| > 1 below is an
  // error that also returns 0. Only err tells the two apart.
  EXPECT_EQ(PLegendre(1, 2, err, 0.5), 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(PLegendre(2, 0, err, 1.5), 0);
  EXPECT_TRUE(err);
}

struct BesselValues {
  double J, Y, Jp, Yp, I, K, Ip, Kp;
};

BesselValues gslBessel(double nu, double x) {
  BesselValues b{};
  b.J = gsl_sf_bessel_Jnu(nu, x);
  b.Y = gsl_sf_bessel_Ynu(nu, x);
  b.Jp = -gsl_sf_bessel_Jnu(nu + 1, x) + nu / x * b.J;
  b.Yp = -gsl_sf_bessel_Ynu(nu + 1, x) + nu / x * b.Y;
  b.I = gsl_sf_bessel_Inu(nu, x);
  b.K = gsl_sf_bessel_Knu(nu, x);
  b.Ip = gsl_sf_bessel_Inu(nu + 1, x) + nu / x * b.I;
  b.Kp = -gsl_sf_bessel_Knu(nu + 1, x) + nu / x * b.K;
  return b;
}

TEST_F(MathFunctions, BesselOfRealOrder) {
  for (double nu : {0.0, 0.25, 1.0 / 3, 0.5, 1.0, 2.5, 5.0, 10.0})
    for (double x : {0.1, 0.5, 1.0, 1.9, 2.0, 3.0, 5.0, 10.0, 25.0, 50.0, 100.0}) {
      const BesselValues e = gslBessel(nu, x);
      double j, y, jp, yp, i, k, ip, kp;
      bool err = true;
      BesselJY(nu, x, j, y, jp, yp, err);
      EXPECT_FALSE(err);
      // J and Y oscillate: an absolute floor where they pass through zero.
      const double floorJY = 1e-12 / std::sqrt(x);
      // The floor shrinks like the amplitude of J and Y, with 1 / sqrt(x): at x = 100 it is 1e-13.
      EXPECT_TRUE(close(j, e.J, kBesselTolerance, floorJY)) << "J " << nu << " " << x;
      EXPECT_TRUE(close(y, e.Y, kBesselTolerance, floorJY)) << "Y " << nu << " " << x;
      EXPECT_TRUE(close(jp, e.Jp, kBesselTolerance, floorJY)) << "J' " << nu << " " << x;
      EXPECT_TRUE(close(yp, e.Yp, kBesselTolerance, floorJY)) << "Y' " << nu << " " << x;
      BesselIK(nu, x, i, k, ip, kp, err);
      EXPECT_FALSE(err);
      // I, K and their derivatives have no zeros at these orders and arguments, so the relative
      // tolerance stands alone.
      EXPECT_TRUE(close(i, e.I, kBesselTolerance)) << "I " << nu << " " << x;
      EXPECT_TRUE(close(k, e.K, kBesselTolerance)) << "K " << nu << " " << x;
      EXPECT_TRUE(close(ip, e.Ip, kBesselTolerance)) << "I' " << nu << " " << x;
      EXPECT_TRUE(close(kp, e.Kp, kBesselTolerance)) << "K' " << nu << " " << x;
    }
}

TEST_F(MathFunctions, BesselNegativeOrderAndSpecialValues) {
  double j, y, jp, yp, i, k, ip, kp;
  bool err = true;
  for (double x : {0.3, 1.0, 4.0, 12.0}) {
    BesselJY(-0.5, x, j, y, jp, yp, err);
    EXPECT_FALSE(err);
    // Order -1/2 has a closed form, which checks the reflection without the reference library.
    EXPECT_TRUE(close(j, std::sqrt(2 / (M_PI * x)) * std::cos(x), kBesselTolerance, 1e-13)) << x;
    // Reflection: J_-v = cos(pi v) J_v - sin(pi v) Y_v, I_-v = I_v + (2/pi) sin(pi v) K_v.
    for (double nu : {0.3, 1.7}) {
      const BesselValues e = gslBessel(nu, x);
      BesselJY(-nu, x, j, y, jp, yp, err);
      EXPECT_TRUE(close(j, std::cos(M_PI * nu) * e.J - std::sin(M_PI * nu) * e.Y, kBesselTolerance, 1e-12));
      EXPECT_TRUE(close(y, std::sin(M_PI * nu) * e.J + std::cos(M_PI * nu) * e.Y, kBesselTolerance, 1e-12));
      BesselIK(-nu, x, i, k, ip, kp, err);
      EXPECT_TRUE(close(i, e.I + 2 / M_PI * std::sin(M_PI * nu) * e.K, kBesselTolerance));
      // K is even in its order, so the value for +nu is expected unchanged.
      EXPECT_TRUE(close(k, e.K, kBesselTolerance));
    }
  }
  BesselJY(0, 2.404825557695773, j, y, jp, yp, err);  // first zero of J0
  EXPECT_NEAR(j, 0, 1e-15);

  // Far out the leading asymptotic forms are used.
  BesselJY(0, 20000, j, y, jp, yp, err);
  // Amplitude sqrt(2 / (pi x)) and phase x - pi/4 for order 0.
  const double amp = std::sqrt(2 / (M_PI * 20000)), phi = 20000 - M_PI / 4;
  EXPECT_TRUE(close(j, amp * std::cos(phi), 1e-12));
  EXPECT_TRUE(close(y, amp * std::sin(phi), 1e-12, 1e-13));
  // Differentiating the amplitude, which goes as x^(-1/2), adds -j / (2x); 40000 is 2 * 20000.
  EXPECT_TRUE(close(jp, -y - j / 40000, 1e-12));
  EXPECT_TRUE(close(yp, j - y / 40000, 1e-12));
  // The leading form leaves out terms of relative size about 1 / (8x), some 6e-6 here, so the true
  // J0 is matched only loosely.
  EXPECT_TRUE(close(j, gsl_sf_bessel_J0(20000), 1e-4, 1e-7));
  double aj, ay, ajp, ayp;
  BesselJYAsymptotic(0, 20000, aj, ay, ajp, ayp);
  // Exact equality: at this argument BesselJY must give the very value of the asymptotic function.
  EXPECT_EQ(aj, j);
  BesselIKAsymptotic(3, i, k, ip, kp);
  // The leading forms do not depend on the order, so none is passed. At x = 3, sqrt(2 pi x) is
  // sqrt(6 pi), and the factor 1 + 1/6 in K' is 1 + 1/(2x).
  EXPECT_TRUE(close(i, std::exp(3.0) / std::sqrt(6 * M_PI), 1e-15));
  EXPECT_TRUE(close(kp, -(1 + 1 / 6.0) * M_PI * std::exp(-3.0) / std::sqrt(6 * M_PI), 1e-15));

  for (double bad : {0.0, -1.0}) {
    BesselJY(1, bad, j, y, jp, yp, err);
    EXPECT_TRUE(err);
    BesselIK(1, bad, i, k, ip, kp, err);
    EXPECT_TRUE(err);
  }
  BesselJY(kMaxBesselOrder * 2, 1, j, y, jp, yp, err);  // bounded work
  EXPECT_TRUE(err);
}

// Negative orders against the reference library, small arguments included,
// where J and I of negative whole order are tiny and Y and K huge: the
// reflection must not mix in a rounded sin(pi v) times Y or K.
TEST_F(MathFunctions, BesselNegativeOrdersAgainstReference) {
  struct Expected {
    double J, Y, I, K;
  };
  // Expected values for a negative order nu, built from the positive order mu = -nu. Whole and
  // half-whole orders are treated apart because there sin(pi mu) or cos(pi mu) is exactly 0, and
  // its rounded value times a huge Y or K would spoil a tiny result.
  auto reference = [](double nu, double x) {
    const double mu = -nu;
    if (mu == std::floor(mu)) {
      const int n = int(mu);
      return Expected{gsl_sf_bessel_Jn(-n, x), gsl_sf_bessel_Yn(-n, x), gsl_sf_bessel_In(-n, x),
                      gsl_sf_bessel_Kn(n, x)};
    }
    const BesselValues e = gslBessel(mu, x);
    if (mu - std::floor(mu) == 0.5) {
      // J_-(n+1/2) = (-1)^(n+1) Y_(n+1/2), Y_-(n+1/2) = (-1)^n J_(n+1/2).
      const double sign = int(std::floor(mu)) % 2 == 0 ? 1 : -1;
      // For mu = 5.5 the sign is -1, which gives J = Y_5.5 and Y = -J_5.5.
      return Expected{-sign * e.Y, sign * e.J, e.I + sign * 2 / M_PI * e.K, e.K};
    }
    const double c = std::cos(M_PI * mu), s = std::sin(M_PI * mu);
    return Expected{c * e.J - s * e.Y, s * e.J + c * e.Y, e.I + 2 / M_PI * s * e.K, e.K};
  };
  for (double nu : {-1.0, -2.0, -5.0, -10.0, -0.5, -1.5, -5.5, -0.3, -2.7})
    for (double x : {1e-5, 1e-3, 0.1, 0.5, 1.5, 3.0, 12.0, 40.0}) {
      const Expected e = reference(nu, x);
      double j, y, jp, yp, i, k, ip, kp;
      bool err = true;
      BesselJY(nu, x, j, y, jp, yp, err);
      // Stops the test at a refused point, so its outputs are not compared.
      ASSERT_FALSE(err);
      // No floor for small x: J of order -10 at 1e-5 is about 3e-60, and any floor of ordinary
      // size would accept a plain 0.
      const double floorJY = x > 1 ? 1e-12 / std::sqrt(x) : 0;
      EXPECT_TRUE(close(j, e.J, kBesselTolerance, floorJY)) << "J " << nu << " " << x;
      EXPECT_TRUE(close(y, e.Y, kBesselTolerance, floorJY)) << "Y " << nu << " " << x;
      BesselIK(nu, x, i, k, ip, kp, err);
      ASSERT_FALSE(err);
      EXPECT_TRUE(close(i, e.I, kBesselTolerance)) << "I " << nu << " " << x;
      EXPECT_TRUE(close(k, e.K, kBesselTolerance)) << "K " << nu << " " << x;
    }
  // Values the reflection once got badly wrong.
  double j, y, jp, yp;
  bool err = true;
  BesselJY(-10, 0.1, j, y, jp, yp, err);
  EXPECT_TRUE(close(j, gsl_sf_bessel_Jn(10, 0.1), 1e-10));
  // The leading term is 0.05^10 / 10!, about 2.7e-20.
  EXPECT_LT(j, 3e-20);
  // J'_-n = (-1)^n J'_n.
  double j10, y10, jp10, yp10;
  BesselJY(10, 0.1, j10, y10, jp10, yp10, err);
  // n = 10 is even, so the derivatives of orders -10 and 10 must agree exactly, sign included.
  EXPECT_EQ(jp, jp10);
  EXPECT_EQ(yp, yp10);
  BesselJY(-5.5, 1e-5, j, y, jp, yp, err);
  EXPECT_TRUE(close(y, -gsl_sf_bessel_Jnu(5.5, 1e-5), 1e-10));
  // Y of order -5.5 is -J of order 5.5, about -2.4e-32 here; sign and size are checked apart from
  // the reference value.
  EXPECT_LT(y, 0);
  EXPECT_LT(std::fabs(y), 1e-31);
}

TEST_F(MathFunctions, BesselChebyshevAndTemme) {
  const double c[] = {2, 0.5, 0.25};
  // 0.5*c0 + c1*T1(y) + c2*T2(y) at x = 0.5 on [0, 1] (y = 0)
  EXPECT_TRUE(close(ChebyshevEvaluation(c, 3, 3, 0.5, 0, 1), 1 - 0.25, 1e-15));
  // The third argument limits how many coefficients are used. With one, only 0.5 * 2 = 1 remains;
  // with all three, T2(0) = -1 takes off 0.25.
  EXPECT_TRUE(close(ChebyshevEvaluation(c, 3, 1, 0.5, 0, 1), 1, 1e-15));
  double g1, g2, gp, gm;
  // gp belongs to 1 + x and gm to 1 - x, so x = 0.25 leads to Gamma(1.25) and Gamma(0.75).
  BesselChebyshev(g1, g2, gp, gm, 0.25);
  // Temme: 1/Gamma(1 -+ x) = Gamma2 -+ x Gamma1.
  EXPECT_TRUE(close(gp, 1 / gsl_sf_gamma(1.25), 1e-14));
  EXPECT_TRUE(close(gm, 1 / gsl_sf_gamma(0.75), 1e-14));
}

TEST_F(MathFunctions, SphericalBessel) {
  bool err = true;
  for (int n : {0, 1, 2, 5})
    for (double x : {0.5, 1.0, 3.0, 10.0, 40.0}) {
      double j, y, jp, yp;
      SphericalBesselJY(n, j, y, x, jp, yp, err);
      EXPECT_FALSE(err);
      const double ej = gsl_sf_bessel_jl(n, x), ey = gsl_sf_bessel_yl(n, x);
      // The same kind of recurrence as for the ordinary functions, here with n / x. n is an int
      // but x a double, so the division is not truncated.
      const double ejp = -gsl_sf_bessel_jl(n + 1, x) + n / x * ej;
      const double eyp = -gsl_sf_bessel_yl(n + 1, x) + n / x * ey;
      EXPECT_TRUE(close(j, ej, kBesselTolerance, 1e-13)) << n << " " << x;
      EXPECT_TRUE(close(y, ey, kBesselTolerance, 1e-13)) << n << " " << x;
      EXPECT_TRUE(close(jp, ejp, kBesselTolerance, 1e-13)) << n << " " << x;
      EXPECT_TRUE(close(yp, eyp, kBesselTolerance, 1e-13)) << n << " " << x;
    }
  double j, y, jp, yp;
  SphericalBesselJY(1, j, y, 0, jp, yp, err);
  EXPECT_TRUE(err);
}

TEST_F(MathFunctions, Airy) {
  bool err = true;
  // 0 is left out of the grid because the functions return rounded constants there, which would
  // miss this tolerance; it is checked at the end.
  for (double x : {-10.0, -5.0, -2.0, -1.0, -0.5, 0.5, 1.0, 2.0, 5.0}) {
    double ai, bi, aip, bip;
    AiryAiBi(ai, bi, err, x);
    EXPECT_FALSE(err);
    dAiryAiBi_dx(aip, bip, err, x);
    EXPECT_FALSE(err);
    EXPECT_TRUE(close(ai, gsl_sf_airy_Ai(x, GSL_PREC_DOUBLE), kBesselTolerance, 1e-13)) << x;
    EXPECT_TRUE(close(bi, gsl_sf_airy_Bi(x, GSL_PREC_DOUBLE), kBesselTolerance, 1e-13)) << x;
    EXPECT_TRUE(close(aip, gsl_sf_airy_Ai_deriv(x, GSL_PREC_DOUBLE), kBesselTolerance, 1e-13)) << x;
    EXPECT_TRUE(close(bip, gsl_sf_airy_Bi_deriv(x, GSL_PREC_DOUBLE), kBesselTolerance, 1e-13)) << x;
  }
  // Tabulated values at +-1.
  double ai, bi, aip, bip;
  AiryAiBi(ai, bi, err, 1);
  EXPECT_TRUE(close(ai, 0.1352924163128814, 1e-12));
  EXPECT_TRUE(close(bi, 1.2074235949528713, 1e-12));
  AiryAiBi(ai, bi, err, -1);
  EXPECT_TRUE(close(ai, 0.5355608832923521, 1e-12));
  EXPECT_TRUE(close(bi, 0.1039973894969446, 1e-12));
  // At 0, the constants.
  AiryAiBi(ai, bi, err, 0);
  dAiryAiBi_dx(aip, bip, err, 0);
  // Compared exactly with the short constants. The true Ai(0) is 0.355028053..., so the reference
  // library can only be matched to 1e-7.
  EXPECT_EQ(ai, 0.35502805);
  EXPECT_TRUE(close(bi, 0.35502805 * std::sqrt(3.0), 1e-15));
  EXPECT_EQ(aip, -0.2588194);
  EXPECT_TRUE(close(bip, 0.2588194 * std::sqrt(3.0), 1e-15));
  EXPECT_TRUE(close(ai, gsl_sf_airy_Ai(0, GSL_PREC_DOUBLE), 1e-7));
}

TEST_F(MathFunctions, ComplexStack) {
  SetZ(3, 4);
  SetZ(1, 2);
  MulZ();  // (3+4i)(1+2i) = -5+10i
  TComplex z;
  // StoZC copies the top and leaves it on the stack; the product is still needed as the dividend
  // below. GetZC takes the top off, which is why the depth ends at 0.
  StoZC(z);
  EXPECT_EQ(z.Re, -5);
  EXPECT_EQ(z.Im, 10);
  SetZ(1, 2);
  // The entry below the top is divided by the top, so the dividend is pushed first.
  DivZ();  // (-5+10i)/(1+2i) = 3+4i
  GetZC(z);
  EXPECT_DOUBLE_EQ(z.Re, 3);
  EXPECT_DOUBLE_EQ(z.Im, 4);
  EXPECT_EQ(ComplexStackDepth(), 0);
  // Scaled division keeps extreme parts finite.
  SetZ(1e300, 1e300);
  SetZ(1e300, 1e300);
  // Dividing by way of the squared modulus would need 1e600, far beyond a double. The quotient
  // must still be 1.
  DivZ();
  GetZC(z);
  EXPECT_DOUBLE_EQ(z.Re, 1);
  EXPECT_DOUBLE_EQ(z.Im, 0);
  SetZ(0, 2);
  InvZ();  // 1/(2i) = -0.5i
  ChsZ();
  GetZ(z.Re, z.Im);
  EXPECT_DOUBLE_EQ(z.Re, 0);
  EXPECT_DOUBLE_EQ(z.Im, 0.5);
  // The pair is read as modulus 2 and angle pi/2 and becomes 2i. Adding 1 + i gives 1 + 3i; the
  // real part is only near 1, as the cosine of the rounded angle is not quite 0.
  SetZC(TComplex{2, M_PI / 2});
  RealImagZ();
  SetZ(1, 1);
  AddZ();
  GetZC(z);
  EXPECT_NEAR(z.Re, 1, 1e-15);
  EXPECT_DOUBLE_EQ(z.Im, 3);
  // Eight entries fit; a ninth push is refused and a pop of the empty stack gives zero.
  for (int k = 0; k < 9; ++k) SetZ(k, k);
  // The pushes carry 0 to 8. The last is dropped and overwrites nothing, so the top is 7.
  EXPECT_EQ(ComplexStackDepth(), kComplexStackSize);
  GetZC(z);
  EXPECT_EQ(z.Re, 7);
  ClrAllZ();
  EXPECT_EQ(ComplexStackDepth(), 0);
  // z still holds 7 from the pop above, so the zeros show that popping an empty stack writes its
  // outputs.
  GetZC(z);
  EXPECT_EQ(z.Re, 0);
  EXPECT_EQ(z.Im, 0);
}

}  // namespace
