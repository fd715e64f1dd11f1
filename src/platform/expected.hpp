// std::expected for both compilers we build with. libstdc++ 12 declares it only when
// __cpp_concepts reports C++20's final concepts (conditionally trivial special members); clang 16
// implements those but still reports 201907L, so the header is read with the newer value.
#pragma once

#include <version>

#if defined(__clang__) && defined(__GLIBCXX__) && __cpp_concepts < 202002L
#pragma push_macro("__cpp_concepts")
#undef __cpp_concepts
#define __cpp_concepts 202002L
#include <expected>
#pragma pop_macro("__cpp_concepts")
#else
#include <expected>
#endif
