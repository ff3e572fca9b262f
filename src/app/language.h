// Interface language and simplified-to-traditional conversion.
#pragma once

#include <string>
#include <string_view>

namespace vellora {

// "SC" for locale 2052, "TC" for 1028, "JP" for 1041, "ERROR" for any other;
// the locale is asked afresh at every call.
std::string ui_language_code();
// The text in traditional characters (OpenCC s2tw: phrase-aware, in the
// forms used in Taiwan, 为 as 為), UTF-8. "" stays "".
std::string to_traditional(std::string_view text);
// The one rule of every caller: texts are converted when the code is not "SC".
bool texts_are_converted();
// The text as it is shown: converted when texts_are_converted(), else unchanged.
std::string shown_text(std::string_view text);

} // namespace vellora
