// The settings reader against the first one, built on nlohmann's parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/settings.h"
#include "support/settings_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (zindle::parse_settings(text) != zindle::parse_settings_reference(text)) std::abort();
  return 0;
}
