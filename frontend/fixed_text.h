#pragma once
// Texts joined at compile time, so that the report's fixed texts can be built
// from the console's own characters and still be plain constant character arrays.

#include <cstddef>

template <std::size_t N>
struct FixedText {
    char chars[N];

    static constexpr std::size_t length = N - 1;
};

template <std::size_t N>
constexpr FixedText<N> text(const char (&literal)[N])
{
    FixedText<N> result{};
    for (std::size_t i = 0; i < N; ++i)
        result.chars[i] = literal[i];
    return result;
}

template <std::size_t A, std::size_t B>
constexpr FixedText<A + B - 1> operator+(const FixedText<A> &left, const FixedText<B> &right)
{
    FixedText<A + B - 1> result{};
    for (std::size_t i = 0; i < A - 1; ++i)
        result.chars[i] = left.chars[i];
    for (std::size_t i = 0; i < B; ++i)
        result.chars[A - 1 + i] = right.chars[i];
    return result;
}

template <std::size_t COUNT, std::size_t N>
constexpr FixedText<(N - 1) * COUNT + 1> repeat(const char (&literal)[N])
{
    FixedText<(N - 1) * COUNT + 1> result{};
    for (std::size_t copy = 0; copy < COUNT; ++copy)
        for (std::size_t i = 0; i < N - 1; ++i)
            result.chars[copy * (N - 1) + i] = literal[i];
    return result;
}
