#pragma once

// A small catalogue and policy for the model picker and card tests, and a
// host that stores the picked id and hands it back as the picker's value, as
// the composer does.

#include <optional>
#include <string>
#include <vector>

#include "api/records/model.hpp"
#include "api/records/organisation.hpp"
#include "reactive/hooks.hpp"
#include "ui/chat/model_picker/model_picker.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::model_picker_testing {

inline api::ModelView catalogue_model(std::string provider, std::string name,
                                      std::string jurisdiction, bool owner_is_eu = false,
                                      std::string country = "") {
  api::ModelView m;
  m.provider = std::move(provider);
  m.model = std::move(name);
  m.jurisdiction = std::move(jurisdiction);
  m.owner_is_eu = owner_is_eu;
  m.country = std::move(country);
  m.connected = true;
  return m;
}

// Four providers, one of them outside the EU.
inline std::vector<api::ModelView> sample_catalogue() {
  return {
      catalogue_model("mistral", "mistral-small-latest", "eu", true, "FR"),
      catalogue_model("openai", "gpt-5.1", "us", false, "US"),
      catalogue_model("azure", "gpt-4o", "eu", false, "NL"),
      catalogue_model("scaleway", "mistral-small-latest", "eu", true, "FR"),
  };
}

inline api::PolicyView eu_only(std::string on_violation = "block",
                               std::vector<std::string> fallback = {}) {
  api::PolicyView p;
  p.allowed_jurisdictions = {"EU"};
  p.on_violation = std::move(on_violation);
  p.fallback_chain = std::move(fallback);
  return p;
}

inline LocalModelChoice sample_local_model() {
  return {"station-local/bindinghash1", "Local model · llama3.1:8b", "Runs on this Station",
          "sha256:0123456789ab… · 8k ctx"};
}

struct PickerHost {
  reactive::Signal<i18n::Lang> lang{i18n::Lang::En};
  reactive::Signal<std::string> value{std::string()};
  // Everything but `value` and `on_select`, which the host fills.
  reactive::Signal<ChatModelPickerProps> props{ChatModelPickerProps{}};
  std::vector<std::string> picked;
};

struct PickerHostProps {
  PickerHost* host;
  bool operator==(const PickerHostProps&) const = default;
};

inline reactive::Node picker_host(reactive::Scope& cx, const PickerHostProps& p) {
  reactive::provide_context(cx, p.host->lang);
  auto props = p.host->props();
  props.value = p.host->value();
  props.on_select = reactive::use_callback<std::string>(cx, [host = p.host](std::string id) {
    host->picked.push_back(id);
    host->value.set(std::move(id));
  });
  return reactive::h("div").child(ChatModelPicker(std::move(props)));
}

}  // namespace tarno::ui::chat::model_picker_testing
