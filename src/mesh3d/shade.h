// The renderer's lighting model: a fixed studio rig evaluated per visible sample.
//
// One template serves a single sample (float) and eight at once (FloatLanes, GCC's vector
// type), or sixteen in the AVX-512 copy and two groups of eight as a pair in the AVX2 one:
// every lane does the same IEEE operations as the scalar form, so all give the same bytes.
// The transcendental functions are our own polynomials, since libm has no vector forms;
// they agree with libm to a few units in the last place. Work that cannot change a result
// (highlights where no lane is lit by the key light, the shoulder where no lane is bright)
// is skipped for the whole group.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "mesh3d/mesh3d.h"

// Hot loops come in three copies: the baseline, one for AVX2, which needs about half the
// instructions, and one for AVX-512, whose 32 vector registers and mask registers spare
// the AVX2 copy's spills and read-backs. Each is a template body instantiated for its
// copy; WIDE tells whether eight-lane comparisons are native (on single samples it does
// not matter and may be left out). The copies are named NAME_baseline, NAME_avx2 and
// NAME_avx512, and ZINDLE_PICK_COPY(NAME) is the one this processor runs: a choice made
// at run time, since loaders that pick a copy when the program starts (ifunc) exist on
// Linux only. A measuring build may define ZINDLE_MULTIVERSION to 0 to keep only the
// baseline copy.
#if !defined(ZINDLE_MULTIVERSION) && defined(__GNUC__) && defined(__x86_64__)
#define ZINDLE_MULTIVERSION 1
#endif
#if ZINDLE_MULTIVERSION
#define ZINDLE_AVX2_COPY __attribute__((target("avx2")))
#define ZINDLE_AVX512_COPY __attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq")))
#define ZINDLE_PICK_COPY(name) ::zindle::shading::pick_copy(name##_baseline, name##_avx2, name##_avx512)
// Inside a copy for SET, the same copy of another hot loop.
#define ZINDLE_COPY_FOR(SET, name) ::zindle::shading::copy_for<SET>(name##_baseline, name##_avx2, name##_avx512)
#else
#define ZINDLE_PICK_COPY(name) name##_baseline
#define ZINDLE_COPY_FOR(SET, name) name##_baseline
#endif

#define ZINDLE_ALWAYS_INLINE [[gnu::always_inline]] inline

#if ZINDLE_MULTIVERSION
#include <immintrin.h>
#elif defined(__SSE2__)
#include <xmmintrin.h>
#endif

// The lane helpers are always inlined, so the ABI note about passing 32-byte vectors
// without AVX never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zindle::shading {

// The instruction sets that hot loops have copies for, in rising order.
enum class InstructionSet { BASELINE, AVX2, AVX512 };

constexpr bool is_wide(InstructionSet set) { return set != InstructionSet::BASELINE; }

// The highest set whose copies this processor and system run, asked of the processor
// once, and held to the limit below.
InstructionSet instruction_set();
// Runs no copy above `highest` from now on, so that tests can check every copy on one
// processor.
void limit_instruction_set(InstructionSet highest);

// The copy for SET among the three.
template <InstructionSet SET, class Function>
constexpr Function copy_for(Function baseline, [[maybe_unused]] Function avx2, [[maybe_unused]] Function avx512) {
  if constexpr (SET == InstructionSet::AVX512) return avx512;
  if constexpr (SET == InstructionSet::AVX2) return avx2;
  return baseline;
}

// The copy this processor runs.
template <class Function>
Function pick_copy(Function baseline, Function avx2, Function avx512) {
  switch (instruction_set()) {
    case InstructionSet::AVX512: return avx512;
    case InstructionSet::AVX2: return avx2;
    case InstructionSet::BASELINE: break;
  }
  return baseline;
}

constexpr int LANES = 8;
using FloatLanes = float __attribute__((vector_size(32)));
using IntLanes = std::int32_t __attribute__((vector_size(32)));
using UintLanes = std::uint32_t __attribute__((vector_size(32)));
// Sixteen lanes, for the AVX-512 copy only.
using SixteenFloats = float __attribute__((vector_size(64)));
using SixteenInts = std::int32_t __attribute__((vector_size(64)));
using SixteenUints = std::uint32_t __attribute__((vector_size(64)));

ZINDLE_ALWAYS_INLINE FloatLanes load_lanes(const float* p) {
  FloatLanes lanes;
  std::memcpy(&lanes, p, sizeof lanes);
  return lanes;
}

// Without 32-byte vectors in the target, GCC splits arithmetic on eight lanes into halves
// but turns a comparison or a `?:` into a compare and a branch per lane, so the baseline
// copy compares the two 16-byte halves and selects by bitwise blends.
template <class Lanes>
struct Half;
template <>
struct Half<FloatLanes> {
  using type = float __attribute__((vector_size(16)));
};
template <>
struct Half<IntLanes> {
  using type = std::int32_t __attribute__((vector_size(16)));
};
template <>
struct Half<UintLanes> {
  using type = std::uint32_t __attribute__((vector_size(16)));
};
template <class Lanes>
using HalfLanes = typename Half<Lanes>::type;

template <class Lanes>
struct SplitLanes {
  HalfLanes<Lanes> low, high;
};

template <class Lanes>
ZINDLE_ALWAYS_INLINE SplitLanes<Lanes> split(Lanes lanes) {
  SplitLanes<Lanes> halves;
  std::memcpy(&halves, &lanes, sizeof lanes);
  return halves;
}

template <class Lanes>
ZINDLE_ALWAYS_INLINE Lanes join(HalfLanes<Lanes> low, HalfLanes<Lanes> high) {
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// join for the baseline copy: without 32-byte vectors the two halves already sit in two
// registers, which this keeps while the shuffle costs moves.
template <class Lanes>
ZINDLE_ALWAYS_INLINE Lanes join_halves(HalfLanes<Lanes> low, HalfLanes<Lanes> high) {
  const SplitLanes<Lanes> halves{low, high};
  Lanes lanes;
  std::memcpy(&lanes, &halves, sizeof lanes);
  return lanes;
}

// Two lane groups side by side, for the AVX2 copy's lighting: every operation on a pair
// is two independent eight-lane ones, so that twice the work is in flight along the
// lighting's long chains of dependent operations.
template <class Lanes>
struct LanePair {
  Lanes low, high;
};
using FloatPair = LanePair<FloatLanes>;
using IntPair = LanePair<IntLanes>;
using UintPair = LanePair<UintLanes>;

template <class T>
inline constexpr bool IS_PAIR = false;
template <class Lanes>
inline constexpr bool IS_PAIR<LanePair<Lanes>> = true;

template <class T>
ZINDLE_ALWAYS_INLINE auto low_of(const T& x) {
  if constexpr (IS_PAIR<T>) {
    return x.low;
  } else {
    return x;
  }
}
template <class T>
ZINDLE_ALWAYS_INLINE auto high_of(const T& x) {
  if constexpr (IS_PAIR<T>) {
    return x.high;
  } else {
    return x;
  }
}

// f applied to the low and the high groups of its operands (scalars go to both).
template <class F, class... T>
ZINDLE_ALWAYS_INLINE auto pairwise(F f, const T&... x) {
  using Result = decltype(f(low_of(x)...));
  return LanePair<Result>{f(low_of(x)...), f(high_of(x)...)};
}

#define ZINDLE_PAIR_OPERATOR(op)                                                                     \
  template <class A, class B>                                                                        \
  requires(IS_PAIR<A> || IS_PAIR<B>) ZINDLE_ALWAYS_INLINE auto operator op(const A& a, const B& b) { \
    return pairwise([](auto x, auto y) { return x op y; }, a, b);                                    \
  }                                                                                                  \
  template <class A, class B>                                                                        \
  requires IS_PAIR<A> ZINDLE_ALWAYS_INLINE A& operator op##=(A& a, const B& b) {                     \
    return a = pairwise([](auto x, auto y) { return x op y; }, a, b);                                \
  }
ZINDLE_PAIR_OPERATOR(+)
ZINDLE_PAIR_OPERATOR(-)
ZINDLE_PAIR_OPERATOR(*)
ZINDLE_PAIR_OPERATOR(/)
ZINDLE_PAIR_OPERATOR(&)
ZINDLE_PAIR_OPERATOR(|)
ZINDLE_PAIR_OPERATOR(^)
ZINDLE_PAIR_OPERATOR(<<)
ZINDLE_PAIR_OPERATOR(>>)
#undef ZINDLE_PAIR_OPERATOR
template <class A>
requires IS_PAIR<A> ZINDLE_ALWAYS_INLINE A operator-(const A& a) { return {-a.low, -a.high}; }

// compare(a, b) in every lane, as a mask of all-ones or zero lanes; b may be one scalar
// for all lanes. On scalars, the plain bool.
template <bool WIDE, class A, class B, class Compare>
ZINDLE_ALWAYS_INLINE auto compare_lanes(A a, B b, Compare compare) {
  if constexpr (IS_PAIR<A>) {
    return pairwise([&](auto x, auto y) { return compare_lanes<WIDE>(x, y, compare); }, a, b);
  } else if constexpr (WIDE || std::is_arithmetic_v<A>) {
    return compare(a, b);
  } else {
    const SplitLanes<A> x = split(a);
    if constexpr (std::is_arithmetic_v<B>) {
      return join_halves<IntLanes>(compare(x.low, b), compare(x.high, b));
    } else {
      const SplitLanes<A> y = split(b);
      return join_halves<IntLanes>(compare(x.low, y.low), compare(x.high, y.high));
    }
  }
}
template <bool WIDE, class A, class B>
ZINDLE_ALWAYS_INLINE auto less(A a, B b) {
  return compare_lanes<WIDE>(a, b, [](auto x, auto y) { return x < y; });
}
template <bool WIDE, class A, class B>
ZINDLE_ALWAYS_INLINE auto greater(A a, B b) {
  return compare_lanes<WIDE>(a, b, [](auto x, auto y) { return x > y; });
}
template <bool WIDE, class A, class B>
ZINDLE_ALWAYS_INLINE auto not_less(A a, B b) {
  return compare_lanes<WIDE>(a, b, [](auto x, auto y) { return x >= y; });
}
template <bool WIDE, class A, class B>
ZINDLE_ALWAYS_INLINE auto equal(A a, B b) {
  return compare_lanes<WIDE>(a, b, [](auto x, auto y) { return x == y; });
}
template <bool WIDE, class A, class B>
ZINDLE_ALWAYS_INLINE auto not_equal(A a, B b) {
  return compare_lanes<WIDE>(a, b, [](auto x, auto y) { return x != y; });
}

// mask ? a : b, lane by lane.
template <bool WIDE>
ZINDLE_ALWAYS_INLINE float select(bool mask, float a, float b) {
  return mask ? a : b;
}
template <bool WIDE, class Lanes>
ZINDLE_ALWAYS_INLINE Lanes select(SixteenInts mask, Lanes a, Lanes b) {
  return mask ? a : b;
}
template <bool WIDE, class Lanes>
ZINDLE_ALWAYS_INLINE Lanes select(IntLanes mask, Lanes a, Lanes b) {
  if constexpr (WIDE) {
    return mask ? a : b;
  } else {
    const auto x = reinterpret_cast<IntLanes>(a);
    const auto y = reinterpret_cast<IntLanes>(b);
    return reinterpret_cast<Lanes>(y ^ ((x ^ y) & mask));
  }
}
template <bool WIDE, class Mask, class Lanes>
ZINDLE_ALWAYS_INLINE LanePair<Lanes> select(LanePair<Mask> mask, LanePair<Lanes> a, LanePair<Lanes> b) {
  return {select<WIDE>(mask.low, a.low, b.low), select<WIDE>(mask.high, a.high, b.high)};
}
ZINDLE_ALWAYS_INLINE bool any(bool mask) { return mask; }
ZINDLE_ALWAYS_INLINE bool any(IntLanes mask) {
  const SplitLanes<IntLanes> halves = split(mask);
  const auto folded = reinterpret_cast<std::uint64_t __attribute__((vector_size(16)))>(halves.low | halves.high);
  return (folded[0] | folded[1]) != 0;
}
// any for one copy: the AVX2 one tests all eight lanes in one instruction.
template <bool WIDE>
ZINDLE_ALWAYS_INLINE bool any_lane(bool mask) {
  return mask;
}
template <bool WIDE>
ZINDLE_ALWAYS_INLINE bool any_lane(IntLanes mask) {
#if ZINDLE_MULTIVERSION
  if constexpr (WIDE) {
    using Quads = long long __attribute__((vector_size(32)));
    return __builtin_ia32_ptestz256(reinterpret_cast<Quads>(mask), reinterpret_cast<Quads>(mask)) == 0;
  }
#endif
  return any(mask);
}

#if ZINDLE_MULTIVERSION
template <bool WIDE>
ZINDLE_ALWAYS_INLINE bool any_lane(SixteenInts mask) {
  return __builtin_ia32_cvtd2mask512(mask) != 0;
}
#endif

template <bool WIDE, class Lanes>
ZINDLE_ALWAYS_INLINE bool any_lane(LanePair<Lanes> mask) {
  return any_lane<WIDE>(mask.low | mask.high);
}

// Whether every lane of the mask is set.
template <bool WIDE>
ZINDLE_ALWAYS_INLINE bool all_lanes(IntLanes mask) {
#if ZINDLE_MULTIVERSION
  if constexpr (WIDE) {
    using Quads = long long __attribute__((vector_size(32)));
    return __builtin_ia32_ptestc256(reinterpret_cast<Quads>(mask), Quads{} - 1) != 0;
  }
#endif
  return !any(~mask);
}

// Bit l set where lane l of the mask is.
template <bool WIDE>
ZINDLE_ALWAYS_INLINE std::uint32_t lane_bits(IntLanes mask) {
#if ZINDLE_MULTIVERSION
  if constexpr (WIDE) return static_cast<std::uint32_t>(__builtin_ia32_movmskps256(reinterpret_cast<FloatLanes>(mask)));
#endif
#ifdef __SSE2__
  const SplitLanes<IntLanes> halves = split(mask);
  return static_cast<std::uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(halves.low)) |
                                    _mm_movemask_ps(reinterpret_cast<__m128>(halves.high)) << 4);
#else
  std::uint32_t bits = 0;
  for (int l = 0; l < LANES; ++l) bits |= (mask[l] != 0 ? 1u : 0u) << l;
  return bits;
#endif
}
ZINDLE_ALWAYS_INLINE std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }
ZINDLE_ALWAYS_INLINE UintLanes bits_of(FloatLanes x) { return reinterpret_cast<UintLanes>(x); }
ZINDLE_ALWAYS_INLINE SixteenUints bits_of(SixteenFloats x) { return reinterpret_cast<SixteenUints>(x); }
ZINDLE_ALWAYS_INLINE float float_from_bits(std::uint32_t x) { return std::bit_cast<float>(x); }
ZINDLE_ALWAYS_INLINE FloatLanes float_from_bits(UintLanes x) { return reinterpret_cast<FloatLanes>(x); }
ZINDLE_ALWAYS_INLINE SixteenFloats float_from_bits(SixteenUints x) { return reinterpret_cast<SixteenFloats>(x); }
ZINDLE_ALWAYS_INLINE float to_float(std::int32_t x) { return static_cast<float>(x); }
ZINDLE_ALWAYS_INLINE FloatLanes to_float(IntLanes x) { return __builtin_convertvector(x, FloatLanes); }
ZINDLE_ALWAYS_INLINE SixteenFloats to_float(SixteenInts x) { return __builtin_convertvector(x, SixteenFloats); }
ZINDLE_ALWAYS_INLINE std::int32_t to_signed(std::uint32_t x) { return static_cast<std::int32_t>(x); }
ZINDLE_ALWAYS_INLINE IntLanes to_signed(UintLanes x) { return reinterpret_cast<IntLanes>(x); }
ZINDLE_ALWAYS_INLINE SixteenInts to_signed(SixteenUints x) { return reinterpret_cast<SixteenInts>(x); }
// Truncates; the value must fit.
ZINDLE_ALWAYS_INLINE std::uint32_t truncate_to_uint(float x) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(x));
}
ZINDLE_ALWAYS_INLINE UintLanes truncate_to_uint(FloatLanes x) {
  return reinterpret_cast<UintLanes>(__builtin_convertvector(x, IntLanes));
}
ZINDLE_ALWAYS_INLINE SixteenUints truncate_to_uint(SixteenFloats x) {
  return reinterpret_cast<SixteenUints>(__builtin_convertvector(x, SixteenInts));
}
ZINDLE_ALWAYS_INLINE float square_root(float x) { return std::sqrt(x); }
template <class Lanes>
ZINDLE_ALWAYS_INLINE Lanes square_root(Lanes x) {
  for (int i = 0; i < static_cast<int>(sizeof x / sizeof x[0]); ++i) x[i] = std::sqrt(x[i]);
  return x;
}
// Each of the above on the two groups of a pair.
#define ZINDLE_PAIR_FUNCTION(name)                              \
  template <class Lanes>                                        \
  ZINDLE_ALWAYS_INLINE auto name(LanePair<Lanes> x) {           \
    return pairwise([](auto group) { return name(group); }, x); \
  }
ZINDLE_PAIR_FUNCTION(bits_of)
ZINDLE_PAIR_FUNCTION(float_from_bits)
ZINDLE_PAIR_FUNCTION(to_float)
ZINDLE_PAIR_FUNCTION(to_signed)
ZINDLE_PAIR_FUNCTION(truncate_to_uint)
ZINDLE_PAIR_FUNCTION(square_root)
#undef ZINDLE_PAIR_FUNCTION
template <class F>
ZINDLE_ALWAYS_INLINE F absolute(F x) {
  return float_from_bits(bits_of(x) & 0x7FFFFFFFu);
}
// a > b ? a : b and a < b ? a : b, lane by lane (NaN in either gives b): what the x86 max
// and min instructions do in one step, where a compare and a select take several.
template <bool WIDE, class F>
ZINDLE_ALWAYS_INLINE F pick_greater(F a, F b) {
  if constexpr (IS_PAIR<F>) {
    return {pick_greater<WIDE>(a.low, b.low), pick_greater<WIDE>(a.high, b.high)};
  } else
#if ZINDLE_MULTIVERSION
      if constexpr (std::is_same_v<F, SixteenFloats>) {
    return __builtin_ia32_maxps512_mask(a, b, a, 0xFFFF, _MM_FROUND_CUR_DIRECTION);
  } else
#endif
      if constexpr (std::is_arithmetic_v<F>) {
    return a > b ? a : b;
  } else {
#if ZINDLE_MULTIVERSION
    if constexpr (WIDE) return __builtin_ia32_maxps256(a, b);
#endif
#ifdef __SSE2__
    const SplitLanes<F> x = split(a);
    const SplitLanes<F> y = split(b);
    return join_halves<F>(_mm_max_ps(x.low, y.low), _mm_max_ps(x.high, y.high));
#else
    return select<WIDE>(greater<WIDE>(a, b), a, b);
#endif
  }
}
template <bool WIDE, class F>
ZINDLE_ALWAYS_INLINE F pick_smaller(F a, F b) {
  if constexpr (IS_PAIR<F>) {
    return {pick_smaller<WIDE>(a.low, b.low), pick_smaller<WIDE>(a.high, b.high)};
  } else
#if ZINDLE_MULTIVERSION
      if constexpr (std::is_same_v<F, SixteenFloats>) {
    return __builtin_ia32_minps512_mask(a, b, a, 0xFFFF, _MM_FROUND_CUR_DIRECTION);
  } else
#endif
      if constexpr (std::is_arithmetic_v<F>) {
    return a < b ? a : b;
  } else {
#if ZINDLE_MULTIVERSION
    if constexpr (WIDE) return __builtin_ia32_minps256(a, b);
#endif
#ifdef __SSE2__
    const SplitLanes<F> x = split(a);
    const SplitLanes<F> y = split(b);
    return join_halves<F>(_mm_min_ps(x.low, y.low), _mm_min_ps(x.high, y.high));
#else
    return select<WIDE>(less<WIDE>(a, b), a, b);
#endif
  }
}

// max(0, x); NaN gives 0.
template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE F positive(F x) {
  return pick_greater<WIDE>(x, F{} + 0.0f);
}
// x > 0 ? (x < 1 ? x : 1) : 0, so NaN gives 0: clamped below first, NaN is already 0.
template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE F clamp_unit(F x) {
  return pick_smaller<WIDE>(pick_greater<WIDE>(x, F{} + 0.0f), F{} + 1.0f);
}

// Adding and removing 1.5 x 2^23 rounds to the nearest integer for |x| < 2^22; the low
// mantissa bits of the sum hold that integer in two's complement.
constexpr float ROUNDING_MAGIC = 12582912.0f;
constexpr float LOG2_E = 1.44269504088896341f;

template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE F exp2_approx(F x) {
  // x < -127 ? -127 : (x > 127 ? 127 : x), NaN staying NaN.
  x = pick_greater<WIDE>(F{} - 127.0f, pick_smaller<WIDE>(F{} + 127.0f, x));
  const F shifted = x + ROUNDING_MAGIC;
  const F k = shifted - ROUNDING_MAGIC;
  const F f = x - k;
  // Taylor series of e^(f ln 2) for |f| <= 0.5; the error is below 3e-9.
  const F p = ((((((1.525273353e-5f * f + 1.540353040e-4f) * f + 1.333355815e-3f) * f + 9.618129108e-3f) * f +
                 5.550410866e-2f) *
                    f +
                2.402265070e-1f) *
                   f +
               6.931471806e-1f) *
                  f +
              1.0f;
  // 2^-127 comes out as 0, which keeps denormals (and their slow arithmetic) away.
  const auto exponent = bits_of(shifted) - bits_of(ROUNDING_MAGIC) + 127u;
  return p * float_from_bits(exponent << 23);
}

// For x >= 0; 0 and denormals give about -127, which exp2_approx turns back into 0.
template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE F log2_approx(F x) {
  const auto bits = bits_of(x);
  F exponent = to_float(to_signed((bits >> 23) & 0xFFu) - 127);
  F m = float_from_bits((bits & 0x7FFFFFu) | 0x3F800000u);
  const auto high = greater<WIDE>(m, 1.41421356f);
  m = select<WIDE>(high, m * 0.5f, m);
  exponent = select<WIDE>(high, exponent + 1.0f, exponent);
  // ln m = 2 atanh(t) with t = (m - 1) / (m + 1), |t| <= 0.172.
  const F t = (m - 1.0f) / (m + 1.0f);
  const F t2 = t * t;
  const F series = (((t2 * (1.0f / 9) + 1.0f / 7) * t2 + 1.0f / 5) * t2 + 1.0f / 3) * t2 + 1.0f;
  return exponent + 2.0f * t * series * LOG2_E;
}

template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE F sin_approx(F x) {
  const F shifted = x * 0.636619772f + ROUNDING_MAGIC;
  const F k = shifted - ROUNDING_MAGIC;
  const auto quadrant = bits_of(shifted);
  // pi/2 in three parts, so that k times each of the first two is exact.
  const F r = ((x - k * 1.5703125f) - k * 4.837512969970703125e-4f) - k * 7.54978995489188216e-8f;
  const F z = r * r;
  const F s = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
  const F c =
      ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - 0.5f * z + 1.0f;
  const F v = select<WIDE>(not_equal<WIDE>(quadrant & 1u, 0u), c, s);
  // Negated in the third and fourth quadrants: the sign bit flipped.
  return float_from_bits(bits_of(v) ^ (quadrant & 2u) << 30);
}

// Bright values approach 1 smoothly instead of clipping.
template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE F highlight_shoulder(F value) {
  const auto bright = greater<WIDE>(value, 0.82f);
  if (!any_lane<WIDE>(bright)) return value;
  const F eased = 0.82f + 0.18f * (1.0f - exp2_approx<WIDE>((value - 0.82f) * (-LOG2_E / 0.18f)));
  return select<WIDE>(bright, eased, value);
}

// trunc(clamp(clamp(value, 0, 1) x 255 + 0.5, 0, 255)); NaN gives 0.
template <bool WIDE = false, class F>
ZINDLE_ALWAYS_INLINE auto channel_byte(F value) {
  return truncate_to_uint(clamp_unit<WIDE>(value) * 255.0f + 0.5f);
}

ShadeConstants shade_constants(std::uint32_t colour, const Material& material, bool double_sided);

static_assert(std::is_same_v<ShadeLanes, FloatLanes>);

LaneShadeConstants lane_constants(const ShadeConstants& k);

ZINDLE_ALWAYS_INLINE bool lit_both_sides(const ShadeConstants& k) { return k.double_sided != 0.0f; }
ZINDLE_ALWAYS_INLINE bool lit_both_sides(const LaneShadeConstants& k) { return k.double_sided; }
ZINDLE_ALWAYS_INLINE bool has_grain(const ShadeConstants& k) { return k.grain != 0.0f; }
ZINDLE_ALWAYS_INLINE bool has_grain(const LaneShadeConstants& k) { return k.grained; }

constexpr float KEY_LIGHT[3] = {1.0f, 0.965f, 0.91f};
constexpr float FILL_LIGHT[3] = {0.6f, 0.76f, 1.0f};
constexpr float RIM_LIGHT[3] = {0.62f, 0.82f, 1.0f};

// The opaque lit colour (R | G << 8 | B << 16 | 255 << 24) of samples with the
// interpolated normal (nx, ny, nz), not yet normalised, and model-space position q; k is
// ShadeConstants or, for lanes, LaneShadeConstants.
template <bool WIDE = false, class K, class F>
ZINDLE_ALWAYS_INLINE auto shade(const K& k, F nx, F ny, F nz, F qx, F qy, F qz) {
  if (lit_both_sides(k)) {
    const F flip = select<WIDE>(less<WIDE>(nz, 0.0f), F{} - 1.0f, F{} + 1.0f);
    nx *= flip;
    ny *= flip;
    nz *= flip;
  }
  const F len = square_root(nx * nx + ny * ny + nz * nz);
  const auto degenerate = less<WIDE>(len, 1e-9f);
  const F inverse = 1.0f / len;
  nx = select<WIDE>(degenerate, F{} + 0.0f, nx * inverse);
  ny = select<WIDE>(degenerate, F{} + 1.0f, ny * inverse);
  nz = select<WIDE>(degenerate, F{} + 0.0f, nz * inverse);

  const F sky = clamp_unit<WIDE>(0.5f - 0.5f * ny);
  const F ambient = 0.38f + 0.12f * sky;
  const F key = positive<WIDE>(-0.45f * nx - 0.6f * ny + 0.66f * nz);
  const F fill = positive<WIDE>(0.68f * nx - 0.16f * ny + 0.72f * nz);
  const F facing = absolute(nz);
  // Both highlights are scaled by key, so they are exactly 0 wherever key is.
  F spec1 = F{} + 0.0f;
  F spec2 = F{} + 0.0f;
  if (any_lane<WIDE>(greater<WIDE>(key, 0.0f))) {
    const F s = positive<WIDE>(nx * k.half_vector[0] + ny * k.half_vector[1] + nz * k.half_vector[2]);
    const F log_s = log2_approx<WIDE>(s);
    spec1 = exp2_approx<WIDE>(k.power * log_s) * k.power_norm * (1.0f / 64) * key;
    spec2 = exp2_approx<WIDE>(180.0f * log_s) * (188.0f / 64 * 0.055f) * k.clearcoat * key;
  }

  const F rx = 2.0f * facing * nx;
  const F ry = 2.0f * facing * ny;
  const F rz = 2.0f * facing * nz - 1.0f;
  const F u = positive<WIDE>(1.0f - 2.7f * absolute(rx + 0.38f));
  const F v = positive<WIDE>(1.0f - 4.0f * absolute(rx - 0.68f));
  const F w = positive<WIDE>(rz);
  const F u2 = u * u;
  const F v2 = v * v;
  const F env =
      k.env_base + 0.1f * positive<WIDE>(-ry) + 0.32f * (w * w) * (u2 * u2 * u) + 0.16f * w * (v2 * v2 * v2 * v);
  const F away = 1.0f - facing;
  const F away2 = away * away;
  const F rim = away2 * away2 * k.rim_weight;
  F g = F{} + 1.0f;
  if (has_grain(k))
    g = 1.0f + k.grain * sin_approx<WIDE>(71.0f * qx + 43.0f * qy) * sin_approx<WIDE>(83.0f * qz - 31.0f * qy);

  const F reflect = env * k.env_weight + spec1;
  auto packed = bits_of(F{} + 0.0f) | 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const F a = k.base[c] * g;
    const F diffuse = a * k.diffuse_weight * (ambient + (0.88f * KEY_LIGHT[c]) * key + (0.22f * FILL_LIGHT[c]) * fill);
    const F f0 = k.f0_dielectric + k.metallic * a;
    const F value = 1.16f * (diffuse + f0 * reflect + spec2 + RIM_LIGHT[c] * rim);
    packed |= channel_byte<WIDE>(highlight_shoulder<WIDE>(value)) << (8 * c);
  }
  return packed;
}

ZINDLE_ALWAYS_INLINE std::uint32_t shade_sample(const ShadeConstants& k, float nx, float ny, float nz, float qx,
                                                float qy, float qz) {
  return shade<false>(k, nx, ny, nz, qx, qy, qz);
}

// shade over arrays of samples that share one draw. Works in whole lane groups: the
// arrays must hold count rounded up to a multiple of LANES entries, and the extra outputs
// are written with meaningless values.
void shade_samples_baseline(const LaneShadeConstants& k, const float* nx, const float* ny, const float* nz,
                            const float* qx, const float* qy, const float* qz, std::uint32_t* out, std::size_t count);
#if ZINDLE_MULTIVERSION
ZINDLE_AVX2_COPY
void shade_samples_avx2(const LaneShadeConstants& k, const float* nx, const float* ny, const float* nz, const float* qx,
                        const float* qy, const float* qz, std::uint32_t* out, std::size_t count);
ZINDLE_AVX512_COPY
void shade_samples_avx512(const LaneShadeConstants& k, const float* nx, const float* ny, const float* nz,
                          const float* qx, const float* qy, const float* qz, std::uint32_t* out, std::size_t count);
#endif

}  // namespace zindle::shading

#pragma GCC diagnostic pop
