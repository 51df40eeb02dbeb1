// Lower-case form of text for searching it for lower-case ASCII or caseless words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zindle {

// ASCII letters become lower case and KELVIN SIGN becomes "k"; everything else is kept.
// For words made of ASCII and caseless characters this finds exactly the matches that full
// Unicode lower-casing finds: the only other characters whose lower case holds ASCII are
// KELVIN SIGN and LATIN CAPITAL LETTER I WITH DOT ABOVE, whose "i" is always followed by a
// combining dot that none of those words contains.
// Writes at most text.size() bytes to `out` and returns how many; with `drop_backslashes`
// every backslash is left out as well.
std::size_t fold_case(std::string_view text, char* out, bool drop_backslashes);

std::string fold_case(std::string_view text);

}  // namespace zindle
