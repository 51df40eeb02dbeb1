// Lane groups: eight floats or integers as one of GCC's vector types, and the operations
// the renderer's hot stages build on. Every operation does, lane by lane, the IEEE
// operation of the scalar form, so that all copies of a stage give the same bytes.
// Templates taking WIDE tell whether eight-lane comparisons are native (the AVX2 and
// AVX-512 copies) or are split into 16-byte halves (the baseline copy); on single samples
// it does not matter and may be left out. The helpers are always inlined, so each copy of a
// stage gets them built for its own instruction set.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Copies of the hot stages for AVX2 and AVX-512 exist on x86-64 with GCC; a measuring
// build may define ZINDLE_MULTIVERSION to 0 to keep only the baseline copy.
#if !defined(ZINDLE_MULTIVERSION) && defined(__GNUC__) && defined(__x86_64__)
#define ZINDLE_MULTIVERSION 1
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

namespace zindle::lanes {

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

}  // namespace zindle::lanes

#pragma GCC diagnostic pop
