#pragma once

// The setup wizard's option cards: radio choices for data handling, sharing and availability,
// capability switches, an option that cannot be chosen here, a step heading and the progress
// list. Their state lives in the page's cells; they only draw it and write the choice.

#include <string>
#include <string_view>

#include "core/domain/data_egress.hpp"
#include "desktop/station_page/setup_form.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "station/config/local_config.hpp"

namespace tarno::desktop::station_page {

struct DataChoiceProps {
  std::string_view title;
  std::string_view detail;
  core::DataEgressMode mode;
  reactive::Signal<core::DataEgressMode> selected;
  bool disabled = false;
  std::string unavailable;
  bool operator==(const DataChoiceProps&) const = default;
};

struct SharingChoiceProps {
  std::string_view title;
  std::string_view detail;
  station::LocalSharingMode mode;
  reactive::Signal<station::LocalSharingMode> selected;
  bool disabled = false;
  bool operator==(const SharingChoiceProps&) const = default;
};

struct AvailabilityChoiceProps {
  std::string_view title;
  std::string_view detail;
  bool value = false;
  reactive::Signal<bool> selected;
  bool disabled = false;
  bool operator==(const AvailabilityChoiceProps&) const = default;
};

struct CapabilityChoiceProps {
  std::string_view title;
  std::string_view detail;
  reactive::Signal<bool> enabled;
  std::string_view risk;
  bool disabled = false;
  std::string status;
  bool operator==(const CapabilityChoiceProps&) const = default;
};

struct ChoiceRowProps {
  std::string_view title;
  std::string_view detail;
  bool selected = false;
  bool disabled = false;
  bool operator==(const ChoiceRowProps&) const = default;
};

struct SetupHeadingProps {
  std::string_view title;
  std::string_view detail;
  bool operator==(const SetupHeadingProps&) const = default;
};

struct LockChamberProgressProps {
  SetupStep current = SetupStep::Name;
  bool operator==(const LockChamberProgressProps&) const = default;
};

reactive::Node DataChoice(reactive::Scope& cx, const DataChoiceProps& p);
reactive::Node SharingChoice(reactive::Scope& cx, const SharingChoiceProps& p);
reactive::Node AvailabilityChoice(reactive::Scope& cx, const AvailabilityChoiceProps& p);
// A switch that is on may always be turned off, even while it cannot be turned on.
reactive::Node CapabilityChoice(reactive::Scope& cx, const CapabilityChoiceProps& p);
reactive::Node ChoiceRow(reactive::Scope& cx, const ChoiceRowProps& p);
reactive::Node SetupHeading(reactive::Scope& cx, const SetupHeadingProps& p);
reactive::Node LockChamberProgress(reactive::Scope& cx, const LockChamberProgressProps& p);

}  // namespace tarno::desktop::station_page
