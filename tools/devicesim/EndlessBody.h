#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>

// The body of a reply without end, as a hostile device sends one: the prefix, then filler in
// 64 KiB blocks (or, with byteEveryMs above 0, one blank each that many ms) until keepGoing turns
// false, the client goes away or Cap bytes have gone out. sent is told every block that went out.
namespace EndlessBody {

constexpr std::uint64_t Cap = std::uint64_t(1) << 30;

httplib::ContentProviderWithoutLength provider(const std::string &prefix, int byteEveryMs,
                                               std::function<bool()> keepGoing,
                                               std::function<void(std::size_t)> sent);

// Serves it chunked, or under declaredLength when that is above 0.
void serve(httplib::Response &res, const std::string &contentType, std::uint64_t declaredLength,
           httplib::ContentProviderWithoutLength provide);

} // namespace EndlessBody
