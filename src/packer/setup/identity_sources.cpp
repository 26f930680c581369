// The identity sources' resource: plain lines, so that a reader needs no parser of its own.
#include "packer/setup/identity_sources.h"

#include <algorithm>

namespace sfx::pack {

namespace {

bool Clean(const std::string& text) {
  return !text.empty() && text.find_first_of("\t\r\n") == std::string::npos;
}

}  // namespace

std::vector<std::uint8_t> EncodeIdentitySources(const std::vector<IdentitySource>& sources) {
  // A version key comes from the run file as it is: its tabs and line ends become spaces, so
  // that every field stays one line of its own.
  const auto line = [](std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text.empty() ? std::string("?") : text;
  };
  std::string text;
  for (const IdentitySource& s : sources) text += line(s.field) + "\t" + line(s.source) + "\n";
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::optional<std::vector<IdentitySource>> DecodeIdentitySources(
    std::span<const std::uint8_t> bytes) {
  const std::string text(bytes.begin(), bytes.end());
  if (text.empty() || text.back() != '\n') return std::nullopt;
  std::vector<IdentitySource> sources;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    IdentitySource s{line.substr(0, tab), line.substr(tab + 1)};
    if (!Clean(s.field) || !Clean(s.source)) return std::nullopt;
    sources.push_back(std::move(s));
    at = end + 1;
  }
  return sources;
}

}  // namespace sfx::pack
