#include "core/change_journal/recovery_operation.hpp"

#include "json/tagged.hpp"

namespace tarno::core {
namespace {

using Op = RecoveryOperation;
constexpr auto kOperation =
    json::enum_spec<Op>("RecoveryOperation", json::EnumName<Op>{Op::Restore, "restore"},
                        json::EnumName<Op>{Op::Compensate, "compensate"},
                        json::EnumName<Op>{Op::Unavailable, "unavailable"});

}  // namespace

bool read_json(json::Reader& r, RecoveryOperation& v) {
  return json::read_enum(r, v, kOperation);
}
void write_json(json::Writer& w, RecoveryOperation v) {
  json::write_enum(w, v, kOperation);
}

}  // namespace tarno::core
