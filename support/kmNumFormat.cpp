#include "kmNumFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace km {

namespace {

// A finite value as 0.d1d2d3… × 10^exponent; digits has no leading or trailing
// zeros and is empty for zero.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

void TrimTrailingZeros(DecimalDigits& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// Rounded to `precision` significant digits.
DecimalDigits ToSignificant(double value, int precision) {
  DecimalDigits d;
  d.negative = std::signbit(value);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, precision - 1);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  if (d.digits.front() == '0') d.digits.clear();  // zero
  TrimTrailingZeros(d);
  return d;
}

// Rounded at `decimals` digits after the point.
DecimalDigits ToDecimals(double value, int decimals) {
  DecimalDigits d;
  d.negative = std::signbit(value);
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, decimals);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole != "0") {
    d.digits.assign(whole);
    d.digits.append(fraction);
    d.exponent = static_cast<int>(whole.size());
  } else {
    std::size_t zeros = fraction.find_first_not_of('0');
    if (zeros == std::string_view::npos) return DecimalDigits{};
    d.digits.assign(fraction.substr(zeros));
    d.exponent = -static_cast<int>(zeros);
  }
  TrimTrailingZeros(d);
  return d;
}

std::string GroupThousands(const std::string& whole) {
  std::string out;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i != 0 && (whole.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(whole[i]);
  }
  return out;
}

// Fixed notation with at least min_decimals digits after the point.
std::string RenderFixed(const DecimalDigits& d, int min_decimals, bool group) {
  const std::string& g = d.digits;
  std::string whole;
  if (d.exponent <= 0) {
    whole = "0";
  } else {
    whole = g.substr(0, std::min<std::size_t>(g.size(), static_cast<std::size_t>(d.exponent)));
    whole.append(static_cast<std::size_t>(d.exponent) - whole.size(), '0');
  }
  std::string fraction;
  if (d.exponent < 0) fraction.assign(static_cast<std::size_t>(-d.exponent), '0');
  if (static_cast<int>(g.size()) > std::max(d.exponent, 0)) fraction.append(g.substr(static_cast<std::size_t>(std::max(d.exponent, 0))));
  if (static_cast<int>(fraction.size()) < min_decimals) fraction.append(static_cast<std::size_t>(min_decimals) - fraction.size(), '0');

  std::string out = d.negative && !g.empty() ? "-" : "";
  out += group ? GroupThousands(whole) : whole;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

std::string RenderExponentDigits(int exponent, int min_digits, bool plus_sign) {
  std::string out = exponent < 0 ? "-" : (plus_sign ? "+" : "");
  std::string number = std::to_string(std::abs(exponent));
  if (static_cast<int>(number.size()) < min_digits) number.insert(0, static_cast<std::size_t>(min_digits) - number.size(), '0');
  return out + number;
}

std::string RenderGeneral(const DecimalDigits& d, int precision, int exponent_digits) {
  if (d.digits.empty()) return "0";
  if (d.exponent > precision || d.exponent < -3) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    return out + "E" + RenderExponentDigits(d.exponent - 1, exponent_digits, false);
  }
  return RenderFixed(d, 0, false);
}

std::string RenderExponent(const DecimalDigits& d, int precision, int exponent_digits) {
  std::string mantissa = d.digits;
  mantissa.resize(static_cast<std::size_t>(precision), '0');
  std::string out = d.negative && !d.digits.empty() ? "-" : "";
  out += mantissa[0];
  if (precision > 1) out += "." + mantissa.substr(1);
  int exponent = d.digits.empty() ? 0 : d.exponent - 1;
  return out + "E" + RenderExponentDigits(exponent, exponent_digits, true);
}

// NaN and the infinities, or an empty text for a finite value.
std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  return {};
}

}  // namespace

namespace {

// The text of 0 to 99, two digits each.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Appends scaled / 10^4 with its four decimals ("-" first when negative and
// not zero): the form of every coordinate and colour of a page, worked out
// two digits at a time in 32-bit arithmetic.
void AppendFourDecimals(std::uint32_t scaled, bool negative, std::string& out) {
  char buf[16];
  char* const end = buf + sizeof buf;
  char* q = end - 4;
  std::uint32_t whole = scaled / 10000;
  const std::uint32_t decimals = scaled - whole * 10000;
  std::memcpy(q, &kDigitPairs[2 * (decimals / 100)], 2);
  std::memcpy(q + 2, &kDigitPairs[2 * (decimals % 100)], 2);
  *--q = '.';
  while (whole >= 100) {
    const std::uint32_t rest = whole / 100;
    q -= 2;
    std::memcpy(q, &kDigitPairs[2 * (whole - rest * 100)], 2);
    whole = rest;
  }
  if (whole >= 10) {
    q -= 2;
    std::memcpy(q, &kDigitPairs[2 * whole], 2);
  } else {
    *--q = static_cast<char>('0' + whole);
  }
  if (negative && scaled != 0) *--q = '-';
  out.append(q, static_cast<std::size_t>(end - q));
}

// FormatFixed for |value| × 10^decimals below 2^52 and at most nine decimals,
// in integer arithmetic: every coordinate and colour of a page goes through
// here. The product a × 10^decimals is p + err exactly (err from a fused
// multiply-add), so the rounding of the exact binary value is decided as
// FormatFixed promises: a fraction of p other than one half cannot cross one
// half by err (below 2^52 the fraction is a multiple of p's unit in the last
// place, err at most half of it); at one half, err's sign decides, and an
// exact tie goes to the even number. Appends to `out`; false (nothing
// appended) when the value is out of range.
bool AppendFixedInRange(double value, int decimals, std::string& out) {
  static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (decimals > 9) return false;
  const double a = std::fabs(value);
  const double scale = kScale[decimals];
  const double p = a * scale;
  if (!(p < 4503599627370496.0)) return false;  // 2^52
  const double err = std::fma(a, scale, -p);
  auto n = static_cast<std::uint64_t>(p);  // p is not negative: truncation is the floor
  const double fraction = p - static_cast<double>(n);  // exact
  if (fraction > 0.5 || (fraction == 0.5 && (err > 0 || (err == 0 && (n & 1) != 0)))) ++n;
  if (decimals == 4 && n <= 0xFFFFFFFFu) {
    AppendFourDecimals(static_cast<std::uint32_t>(n), std::signbit(value), out);
    return true;
  }
  char buf[40];
  char* end = buf + sizeof buf;
  char* q = end;
  for (int i = 0; i < decimals; ++i) {
    *--q = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  if (decimals > 0) *--q = '.';
  do {
    *--q = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  if (std::signbit(value) && q[0] == '0') {
    // "-" only when some digit is not zero.
    bool zero = true;
    for (const char* c = q; c != end; ++c) zero = zero && (*c == '0' || *c == '.');
    if (!zero) *--q = '-';
  } else if (std::signbit(value)) {
    *--q = '-';
  }
  out.append(q, static_cast<std::size_t>(end - q));
  return true;
}

}  // namespace

void AppendFixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  decimals = std::clamp(decimals, 0, 50);
  if (AppendFixedInRange(value, decimals, out)) return;
  out += RenderFixed(ToDecimals(value, decimals), decimals, false);
}

std::string FormatFixed(double value, int decimals) {
  std::string text;
  AppendFixed(text, value, decimals);
  return text;
}

std::string FormatGeneral(double value, int precision) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  precision = std::clamp(precision, 1, 18);
  return RenderGeneral(ToSignificant(value, precision), precision, 0);
}

std::string FormatShortest(double value, int precision) {
  if (!std::isfinite(value)) return "0";
  return RenderFixed(ToSignificant(value, std::clamp(precision, 1, 18)), 0, false);
}

std::string FloatToStrLocale(double value) { return FormatShortest(value, 15); }

std::string FloatToStrFLocale(double value, TFloatFormat format, int precision, int digits) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  precision = std::clamp(precision, 1, 18);
  switch (format) {
    case TFloatFormat::ffGeneral:
      return RenderGeneral(ToSignificant(value, precision), precision, std::clamp(digits, 0, 4));
    case TFloatFormat::ffExponent:
      return RenderExponent(ToSignificant(value, precision), precision, std::clamp(digits, 0, 4));
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
      digits = std::clamp(digits, 0, 18);
      DecimalDigits significant = ToSignificant(value, precision);
      if (significant.exponent > precision) return RenderGeneral(significant, precision, 0);
      // Round at whichever comes first: the last allowed decimal or the last
      // allowed significant digit.
      DecimalDigits d = significant.exponent + digits > precision ? significant : ToDecimals(value, digits);
      return RenderFixed(d, digits, format != TFloatFormat::ffFixed);
    }
  }
  return FormatGeneral(value, precision);
}

}  // namespace km
