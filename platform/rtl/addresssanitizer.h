#pragma once

// Whether this is a build under the address sanitizer (GCC's or clang's). Memory that the program
// would otherwise map by hand is then taken from the heap, where the sanitizer checks every access.
#if defined(__SANITIZE_ADDRESS__)
#define QM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_ADDRESS_SANITIZER 1
#endif
#endif

namespace plat {

#ifdef QM_ADDRESS_SANITIZER
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

}  // namespace plat
