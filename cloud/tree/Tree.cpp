/*
 * Turns nested JSON into flat rows, one per node, and builds nested JSON back from such rows. Path
 * text is split and checked key by key. A value to be written goes through NormalizeValue first,
 * since MakeRow and FlattenRows can take neither null nor arrays; its non-null result has none.
 * CountNodes and JsonSizeBound measure a value without writing it out. No state is kept between
 * calls.
 */
#include "cloud/tree/Tree.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "cloud/http/ApiError.h"

namespace tf::cloud {

namespace {

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF. The
// stored key must come back as JSON text, which takes nothing else.
bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // the range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0) lo = 0xa0;  // overlong below U+0800
      if (c == 0xed) hi = 0x9f;  // surrogates U+D800..U+DFFF
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0) lo = 0x90;  // overlong below U+10000
      if (c == 0xf4) hi = 0x8f;  // above U+10FFFF
    } else {
      return false;  // continuation bytes, C0/C1 (overlong) and F5..FF
    }
    // A sequence cut off at the end is refused here, before its later bytes are read.
    if (i + len > s.size()) return false;
    // Only the second byte has a narrowed range: E0 80 80 fails because 80 is below A0. Later
    // bytes need just the top bits 10.
    auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < lo || second > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}

std::optional<std::int64_t> IntKey(const std::string& k) {
  long long v = 0;
  auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), v);
  if (ec != std::errc() || p != k.data() + k.size()) return std::nullopt;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  // "007" parses to 7 and "-0" to 0, but neither prints back the same, so both stay text keys and
  // two spellings never share one integer.
  if (std::to_string(v) != k) return std::nullopt;  // canonical form only
  return v;
}

std::string Parent(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string LastKey(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void BadValue(const std::string& why) {
  throw ApiError(400, Code::InvalidValue, why);
}

}  // namespace

bool IsValidKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return false;
  for (char ch : key) {
    // Unsigned, so that bytes from 0x80 up are not taken for negative control characters.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return false;
    if (ch == '.' || ch == '$' || ch == '#' || ch == '[' || ch == ']' || ch == '/') return false;
  }
  return ValidUtf8(key);
}

Path ParsePath(std::string_view text) {
  Path out;
  if (text.empty()) return out;
  std::size_t start = 0;
  while (true) {
    auto slash = text.find('/', start);
    auto key = text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
    // An empty key is invalid, so "/a", "a/" and "a//b" are all refused.
    if (!IsValidKey(key)) throw ApiError(400, Code::InvalidPath, "Invalid key in path");
    out.emplace_back(key);
    if (out.size() > kMaxDepth) throw ApiError(400, Code::InvalidPath, "Path too deep");
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string JoinPath(const Path& path) {
  std::string out;
  for (auto& k : path) out = ChildPath(out, k);
  return out;
}

std::string ChildPath(const std::string& path, const std::string& child) {
  return path.empty() ? child : path + "/" + child;
}

TreeRow MakeRow(const std::string& path, const Json& v) {
  TreeRow r;
  r.path = path;
  r.parent = Parent(path);
  r.name = LastKey(path);
  // For "Users/ann/x" the parent is "Users/ann", the grandparent "Users" and parentName "ann". At
  // depth 1 the parent is "" and the grandparent stays unset, unlike at depth 2, where it is "".
  if (!r.parent->empty()) {
    r.grandparent = Parent(*r.parent);
    r.parentName = LastKey(*r.parent);
  }
  if (auto k = IntKey(r.name)) r.keyClass = 0, r.keyInt = *k;
  if (r.grandparent)
    if (auto k = IntKey(r.parentName)) r.parentKeyClass = 0, r.parentKeyInt = *k;
  if (v.is_object()) {
    r.rank = kObject;
  } else if (v.is_boolean()) {
    r.rank = v.get<bool>() ? kTrue : kFalse;
    r.json = v.dump();
  } else if (v.is_number()) {
    r.rank = kNumber;
    r.num = v.get<double>();
    r.json = v.dump();
  } else {
    // Whatever is left must be a string: get throws for a null or an array.
    r.rank = kText;
    r.text = v.get<std::string>();
    r.json = v.dump();
  }
  return r;
}

void FlattenRows(const std::string& path, const Json& value, std::vector<TreeRow>& out) {
  out.push_back(MakeRow(path, value));
  if (value.is_object())
    for (auto& [k, v] : value.items()) FlattenRows(ChildPath(path, k), v, out);
}

// Without rows the result is null. Rows may come in any order, as missing objects on the way are
// created. With base "Users/ann", the row "Users/ann/x/y" lands at x, then y; the base's own row
// has an empty rel and sets the root.
Json BuildValue(const std::string& base,
                const std::vector<std::pair<std::string, std::string>>& rows) {
  Json root;
  for (auto& [path, json] : rows) {
    std::string rel =
        path.size() > base.size() ? path.substr(base.empty() ? 0 : base.size() + 1) : std::string();
    Json* node = &root;
    std::size_t start = 0;
    while (!rel.empty() && start <= rel.size()) {
      auto slash = rel.find('/', start);
      std::string key = rel.substr(start, slash == std::string::npos ? rel.npos : slash - start);
      if (!node->is_object()) *node = Json::object();
      node = &(*node)[key];
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // An object's row must not clear children that earlier rows already placed, so an existing
    // object is kept.
    if (json.empty()) {
      if (!node->is_object()) *node = Json::object();
    } else {
      *node = Json::parse(json);
    }
  }
  return root;
}

// Returns null when nothing is left to store. {"a":[null,5],"b":{}} becomes {"a":{"1":5}}: the
// index stays the key, so dropping the null does not shift the 5.
Json NormalizeValue(const Json& value, std::size_t depth, bool int32Numbers) {
  if (depth > kMaxDepth) throw ApiError(400, Code::InvalidPath, "Path too deep");
  if (value.is_null()) return nullptr;
  if (value.is_boolean()) return value;
  if (value.is_string()) {
    if (value.get_ref<const std::string&>().size() > kMaxTextBytes)
      BadValue("Texts are limited to 1024 bytes");
    return value;
  }
  if (value.is_number()) {
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
      BadValue("Numbers must be finite");
    if (int32Numbers) {
      bool whole = value.is_number_integer() || value.is_number_unsigned();
      if (!whole) BadValue("A whole number in the signed 32-bit range is expected");
      // Unsigned numbers are compared as unsigned: read as signed, 18446744073709551615 would turn
      // into -1 and pass. A float such as 5.0 was already refused above.
      if (value.is_number_unsigned()
              ? value.get<std::uint64_t>() > INT32_MAX
              : (value.get<std::int64_t>() < INT32_MIN || value.get<std::int64_t>() > INT32_MAX))
        BadValue("A whole number in the signed 32-bit range is expected");
    }
    return value;
  }
  Json out = Json::object();
  auto add = [&](const std::string& key, const Json& child) {
    if (!IsValidKey(key)) throw ApiError(400, Code::InvalidPath, "Invalid key in value");
    Json n = NormalizeValue(child, depth + 1, int32Numbers);
    if (!n.is_null()) out[key] = std::move(n);
  };
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) add(std::to_string(i), value[i]);
  } else if (value.is_object()) {
    for (auto& [k, v] : value.items()) add(k, v);
  } else {
    BadValue("Unsupported value");
  }
  // Checked after the children, so an object holding only nulls or empty objects vanishes too, and
  // so on upwards.
  if (out.empty()) return nullptr;
  return out;
}

std::size_t CountNodes(const Json& value, std::size_t limit, std::size_t depth) {
  // Too deep is NormalizeValue's refusal; the count stops there.
  if (value.is_null() || depth > kMaxDepth + 1) return 0;
  std::size_t n = 1;
  if (value.is_object() || value.is_array())
    for (auto& child : value) {
      // Keeps limit - n below from wrapping around. The result is therefore at most limit + 1,
      // enough to tell that the limit was passed.
      if (n > limit) break;
      n += CountNodes(child, limit - n, depth + 1);
    }
  return n;
}

std::size_t JsonSizeBound(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      std::size_t n = 2;
      // The 4 covers two quotes, the colon and a comma. {"a":1} gives 2 + 6 + 4 + 32 = 44, while
      // its text takes 7 bytes.
      for (auto& [k, v] : value.items()) n += kLongestEscape * k.size() + 4 + JsonSizeBound(v);
      return n;
    }
    case Json::value_t::array: {
      std::size_t n = 2;
      for (auto& v : value) n += 1 + JsonSizeBound(v);
      return n;
    }
    case Json::value_t::string:
      return kLongestEscape * value.get_ref<const std::string&>().size() + 2;
    case Json::value_t::boolean:
      return 5;
    case Json::value_t::null:
      return 4;
    default:
      return kLongestNumber;
  }
}

}  // namespace tf::cloud
