/*
 * Renders a vault error as text in two layers: message() gives the text of its kind, and cause()
 * gives the underlying system, JSON or domain text. The stream operator joins them.
 */
#include "chat_runner/recovery/recovery_vault_error.hpp"

#include <ostream>

namespace tarno::chat_runner::recovery {

std::string RecoveryVaultError::message() const {
  // std::visit needs an overload for every alternative, so a kind added to the variant without a
  // text here does not compile.
  struct Text {
    std::string operator()(const Io&) const { return "local recovery storage I/O failed"; }
    std::string operator()(const Serialization&) const {
      return "local recovery content is malformed";
    }
    std::string operator()(const Crypto&) const {
      return "local recovery ciphertext authentication failed";
    }
    std::string operator()(const Domain& d) const {
      return "local recovery domain validation failed: " + d.error.message();
    }
    std::string operator()(const Corrupt& c) const {
      return "local recovery record is corrupt: " + c.label;
    }
    std::string operator()(const InvalidTransition& t) const {
      return "invalid local effect transition from " + t.from + " to " + t.to;
    }
    std::string operator()(const BindingMismatch& b) const {
      return "local recovery binding mismatch: " + b.label;
    }
    std::string operator()(const NotFound&) const { return "local recovery record was not found"; }
    std::string operator()(const AlreadyExists&) const {
      return "local recovery record already exists";
    }
  };
  return std::visit(Text{}, value_);
}

std::string RecoveryVaultError::cause() const {
  if (const auto* io = get_if<Io>()) return io->error.message();
  if (const auto* s = get_if<Serialization>()) return s->message;
  if (const auto* d = get_if<Domain>()) return d->error.message();
  return {};
}

std::ostream& operator<<(std::ostream& out, const RecoveryVaultError& error) {
  out << error.message();
  // A Domain message already contains its cause and would otherwise print it twice. An Io error
  // prints as its fixed text followed by the system's text in parentheses.
  if (const auto cause = error.cause(); !cause.empty() && !error.is<RecoveryVaultError::Domain>())
    out << " (" << cause << ")";
  return out;
}

}  // namespace tarno::chat_runner::recovery
