#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tf::cloud {

// The client a request comes from, for the per-address limits: the TCP peer, unless the peer
// is one of the trusted proxies; then the nearest address in X-Forwarded-For that is not a
// trusted proxy (each proxy appends the address it got the request from, so only the entries
// the trusted ones appended can be believed). Anyone else's X-Forwarded-For is ignored.
std::string ClientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies);

}  // namespace tf::cloud
