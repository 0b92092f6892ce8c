/*
 * Defines two wrapper structs, each around a variant: one says how an action ended, the other what
 * it did to the outside world. The two are separate values that must agree, and the match is
 * enforced by the result checks, not by these types. Alternatives without data are marked
 * json_unit, while those with data declare their own JSON functions.
 */
#pragma once

// The terminal outcome of an action and what it reports about its side effects. Both are
// tagged internally by "status": {"status": "failed", "error_code": .., "safe_message": ..}.

#include <string>
#include <variant>

#include "json/fwd.hpp"

namespace tarno::core {

struct ActionOutcome {
  struct Completed {
    using json_unit = void;
    bool operator==(const Completed&) const = default;
  };
  struct EffectUnknown {
    std::string safe_message;  // may be shown to people
    bool operator==(const EffectUnknown&) const = default;
  };
  // Carries an error code beside the message, as Failed does, although the status says the action
  // itself completed.
  struct CompletedOutputWithheld {
    std::string error_code;
    std::string safe_message;
    bool operator==(const CompletedOutputWithheld&) const = default;
  };
  struct Failed {
    std::string error_code;
    std::string safe_message;
    bool operator==(const Failed&) const = default;
  };

  // Completed comes first, so a default-constructed outcome reads as success; set the value
  // explicitly on error paths.
  std::variant<Completed, EffectUnknown, CompletedOutputWithheld, Failed> value;

  bool is_effect_unknown() const { return std::holds_alternative<EffectUnknown>(value); }
  bool operator==(const ActionOutcome&) const = default;
};
TARNO_JSON_DECLARE(ActionOutcome::EffectUnknown);
TARNO_JSON_DECLARE(ActionOutcome::CompletedOutputWithheld);
TARNO_JSON_DECLARE(ActionOutcome::Failed);
bool read_json(json::Reader& reader, ActionOutcome& value);
void write_json(json::Writer& writer, const ActionOutcome& value);

struct EffectReport {
  struct Unreported {
    using json_unit = void;
    bool operator==(const Unreported&) const = default;
  };
  // The reason code is required text: the body's validation checks it for NoChange and Unknown
  // alike.
  struct NoChange {
    std::string reason_code;
    bool operator==(const NoChange&) const = default;
  };
  struct Changed {
    using json_unit = void;
    bool operator==(const Changed&) const = default;
  };
  struct Unknown {
    std::string reason_code;
    bool operator==(const Unknown&) const = default;
  };

  // Unreported comes first and is therefore the default, which lets the body omit the field when
  // writing.
  std::variant<Unreported, NoChange, Changed, Unknown> value;

  // Decides whether the result body leaves "effect" out of its JSON.
  bool is_unreported() const { return std::holds_alternative<Unreported>(value); }
  bool operator==(const EffectReport&) const = default;
};
TARNO_JSON_DECLARE(EffectReport::NoChange);
TARNO_JSON_DECLARE(EffectReport::Unknown);
bool read_json(json::Reader& reader, EffectReport& value);
void write_json(json::Writer& writer, const EffectReport& value);

}  // namespace tarno::core
