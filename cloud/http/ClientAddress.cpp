#include "cloud/http/ClientAddress.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

namespace tf::cloud {

namespace {

// The canonical text of an address, or "" when it is none.
std::string Canonical(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return {};
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6())
        .to_string();
  return address.to_string();
}

}  // namespace

std::string ClientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
  auto trusted = [&](const std::string& a) {
    return std::find(trustedProxies.begin(), trustedProxies.end(), a) != trustedProxies.end();
  };
  std::string client = Canonical(peer);
  if (client.empty()) client = peer;
  // Right to left, while the hop that reported the entry is trusted.
  while (trusted(client) && !forwardedFor.empty()) {
    auto comma = forwardedFor.rfind(',');
    auto entry = Canonical(forwardedFor.substr(comma == std::string_view::npos ? 0 : comma + 1));
    // A broken entry names nobody: the proxy that passed it on is the client as far as is known.
    if (entry.empty()) break;
    client = entry;
    forwardedFor =
        comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
  }
  return client;
}

}  // namespace tf::cloud
