#include "desktop/station_page/supervisor_task.hpp"

namespace tarno::desktop::station_page {

runtime::Runtime& supervisor_task_runtime() {
  static auto* instance = new runtime::Runtime(1);
  return *instance;
}

}  // namespace tarno::desktop::station_page
