#pragma once
// Special functions of the formula language: gamma, incomplete gamma and beta
// with the distributions built on them, exponential, Fresnel and sine/cosine
// integrals, Legendre functions, Bessel functions of real order, spherical
// Bessel and Airy functions. Plain routines on doubles; the work is done in
// extended precision (long double).
//
// Domain errors never throw. The gamma family sets a shared error indicator
// and returns 0; GammaError reads and clears it. While it is set,
// IncompleteGamma, IncompleteBeta, ExponentialIntegral and
// ExponentialIntegralEi return 0 without computing, so a caller reads
// GammaError after every call. The Legendre, Bessel and Airy routines report
// through an Err output of their own. Arithmetic faults the formulas cannot
// avoid (the logarithm of a negative number, a division by zero at a pole)
// show as infinities or NaN in the result, which the evaluator reports.
//
// Global state (the complex stack and the indicator): main thread only.
#include <cstdint>

struct TComplex {
  double Re = 0;
  double Im = 0;
};

// A stack of 8 complex numbers. A push onto a full stack and a pop from an
// empty one are refused (the stack stays as it is; a pop yields zero).
constexpr int kComplexStackSize = 8;
void SetZ(double re, double im);
void GetZ(double& re, double& im);
void SetZC(const TComplex& z);
void GetZC(TComplex& z);
void StoZC(TComplex& z);
void ClrAllZ();
void ChsZ();
// The top from polar form (r, theta) into r cos theta + i r sin theta.
void RealImagZ();
void InvZ();
void AddZ();
void MulZ();
// The lower entry divided by the top one.
void DivZ();
int ComplexStackDepth();

// Returns the error indicator and clears it.
bool GammaError();

double LnGammaPosx(double x);
double LnGamma(double x, int32_t& sign);
double Gamma(double x);
double IncompleteGammaBySeries(double a, double x);
double IncompleteGammaByContinuedFraction(double a, double x);
double IncompleteGamma(double a, double x);
double erfErrorFunction(double x);
double erfcErrorFunctionComplement(double x);
double ChiSquareProbability(double chiSquare, double n);

double Beta(double a, double b);
double IncBetaContinuedFraction(double x, double a, double b);
double IncompleteBeta(double x, double a, double b);
double StudentsDistribution(double t, double v);
double F_Distribution(double f, double v1, double v2);
double CumulativeBinomialProbability(double p, double k, double n);
double BinomialCoefficient(uint16_t n, uint16_t k);
// The same in extended precision, for the weights of the formula function Smooth.
long double BinomialCoefficientExt(uint16_t n, uint16_t k);

double ExponentialIntegral(uint16_t n, double x);
double ExponentialIntegralEi(double x);
void FresnelIntegralSC(double& s, double& c, double x);
void SineCosineIntegral(double& si, double& ci, double x);

double PLegendre(uint16_t l, uint16_t m, bool& err, double x);
double ChebyshevEvaluation(const double* coefficients, int count, int used, double x, double a, double b);
void BesselChebyshev(double& gamma1, double& gamma2, double& gammaPlus, double& gammaMinus, double x);

// Orders above this magnitude are refused (Err): the recurrences run once per
// unit of order.
constexpr double kMaxBesselOrder = 10000;
void BesselJY(double nu, double x, double& j, double& y, double& jp, double& yp, bool& err);
void BesselJYAsymptotic(double nu, double x, double& j, double& y, double& jp, double& yp);
void BesselIK(double nu, double x, double& i, double& k, double& ip, double& kp, bool& err);
void BesselIKAsymptotic(double x, double& i, double& k, double& ip, double& kp);
void SphericalBesselJY(int32_t n, double& j, double& y, double x, double& jp, double& yp, bool& err);
void AiryAiBi(double& ai, double& bi, bool& err, double x);
void dAiryAiBi_dx(double& aip, double& bip, bool& err, double x);
