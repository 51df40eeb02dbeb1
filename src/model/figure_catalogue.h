// The catalogue of the three figures, shared by the session table and the pets' buttons.
#pragma once

#include <array>
#include <string_view>

namespace zindle {

struct SkinEntry {
  std::string_view skin_id;
  std::string_view display_name;
};

// The three figures, in the order of the cycle and of the pets' figure buttons.
constexpr std::array<SkinEntry, 3> SKIN_TABLE = {{
    {"zindlemesh", "Zindle"},
    {"dedovureda", "davo"},
    {"zivuruda", "vaz"},
}};

}  // namespace zindle
