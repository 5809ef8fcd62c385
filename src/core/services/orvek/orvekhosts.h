#pragma once

// The Orvek song website's host, in one place.
namespace orvekhosts {
inline constexpr char kSite[] = "www.orvek.example";
} // namespace orvekhosts
