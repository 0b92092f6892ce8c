/*
 * Builds the exact text that a record's signature covers. Signing and verifying both come through
 * here, so a change to the bytes produced makes existing signatures fail. The body arrives already
 * encoded and is copied in as it is, while the separator and hash are encoded here.
 */
#include "core/crypto/signed_record.hpp"

#include <algorithm>
#include <array>

#include "json/format.hpp"

namespace tarno::core {

std::expected<std::string, DomainError> signing_payload_bytes(const SigningSeparator& separator,
                                                              std::string_view body_key,
                                                              std::string_view body_canonical,
                                                              std::string_view hash_key,
                                                              const ContentHash& hash) {
  std::string separator_value;
  if (separator.is_domain()) {
    if (!json::append_string(separator_value, separator.domain_tag()))
      return std::unexpected(DomainError::serialization("domain tag is not valid UTF-8"));
  } else {
    json::append_unsigned(separator_value, separator.protocol_version());
  }
  const std::string hash_value = '"' + hash.to_hex() + '"';

  struct Member {
    std::string_view key;
    std::string_view value;  // already canonical JSON
  };
  // The views point into separator_value and hash_value, so neither string may change from here
  // on. With the keys "result" and "result_hash" and a protocol separator, the sorted order is
  // protocol, result, result_hash: a key comes before its own extensions.
  std::array<Member, 3> members{{{separator.is_domain() ? "domain" : "protocol", separator_value},
                                 {body_key, body_canonical},
                                 {hash_key, hash_value}}};
  // Canonical JSON orders members by the bytes of their keys; string_view compares as unsigned
  // bytes, like the value tree does.
  std::sort(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return a.key < b.key; });

  std::string out;
  out.reserve(body_canonical.size() + separator_value.size() + hash_value.size() + 48);
  out.push_back('{');
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i) out.push_back(',');
    if (!json::append_string(out, members[i].key))
      return std::unexpected(DomainError::serialization("member name is not valid UTF-8"));
    out.push_back(':');
    // Not checked: a body that is not canonical JSON would go into the payload unnoticed.
    out.append(members[i].value);
  }
  out.push_back('}');
  return out;
}

}  // namespace tarno::core
