// Error-free transformations: a sum or a product of two doubles split
// exactly into its rounded value and the rounding error.  Plain arithmetic
// (no fused multiply-add), so that results are the same on every IEEE
// machine whether or not it has one.
#ifndef ZELKO_EXACT_ARITH_H
#define ZELKO_EXACT_ARITH_H

namespace zelko_exact {

// value + error equals the exact result.
struct Rounded {
  double value;
  double error;
};

// Knuth's two-sum: a + b = s + e exactly, for any finite a and b.
inline Rounded two_sum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  const double e = (a - (s - b_part)) + (b - b_part);
  return {s, e};
}

// Dekker's product: u v = p + e exactly, each factor cut into two 26-bit
// halves by Veltkamp's constant 2^27 + 1, so that every partial product is
// exact.  For |u|, |v| below 1e300, where the split cannot overflow (and
// products above the subnormals, where e itself is representable).
inline Rounded two_product(double u, double v) {
  const double p = u * v;
  constexpr double veltkamp = 134217729.0;  // 2^27 + 1
  const double cu = veltkamp * u;
  const double u_hi = cu - (cu - u);
  const double u_lo = u - u_hi;
  const double cv = veltkamp * v;
  const double v_hi = cv - (cv - v);
  const double v_lo = v - v_hi;
  const double e = ((u_hi * v_hi - p) + u_hi * v_lo + u_lo * v_hi) + u_lo * v_lo;
  return {p, e};
}

}  // namespace zelko_exact

#endif
