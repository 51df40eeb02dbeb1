// The hook body parser against the reference parser: the same verdict and the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/hook_event.h"
#include "support/hook_event_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (!zindle::same_hook_event(zindle::parse_hook_event(body), zindle::parse_hook_event_reference(body))) std::abort();
  return 0;
}
