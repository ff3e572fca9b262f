// Cutting texts out of service answers and turning their escapes back into
// program text. The catalogue service answers JSON whose non-ASCII characters
// (keys included) are written as \uXXXX; the program never parses that JSON,
// it cuts the wanted part out with text_between and decodes it with
// decode_unicode_escapes.
#pragma once

#include "text/text_util.h"

#include <string>
#include <string_view>

namespace vellora {

// The text with every occurrence of from (searched left to right, not
// overlapping) replaced by to. An empty from changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The text between the first occurrence of start_marker (searched from
// start_position, a 1-based byte position; 0 or 1 mean the beginning) and the
// first occurrence of end_marker after it; "" when either is missing.
// In both markers the marker word "#引号" stands for one double quote.
// ignore_case: ASCII letters match regardless of case. Searches are byte-wise.
// An empty start marker matches at the start position of a non-empty text; an
// empty end marker matches at once and gives "".
std::string text_between(std::string_view text, std::string_view start_marker, std::string_view end_marker,
                         int start_position = 0, bool ignore_case = false);

// Every text between an occurrence of start_marker and the next occurrence of
// end_marker after it, in order, searching from start_position (1-based; 0 or
// 1 mean the beginning). The search for the next start marker continues just
// behind the previous start marker; it stops when either marker is missing.
TextList texts_between(std::string_view text, std::string_view start_marker, std::string_view end_marker,
                       int start_position = 0);

// Decodes a service answer as a JScript string literal passed through
// unescape() would: "\u" escapes (first turned into "%u"), the backslash
// escapes of a single-quoted string literal (\" \' \\ \/ \b \t \n \v \f \r,
// \xHH, octal), then "%uXXXX" and "%HH". CR LF pairs and apostrophes pass
// through unchanged. A text that is not a valid literal (an unescaped lone CR
// or LF, a backslash at the end) falls back to unicode_bytes_to_text of the
// prepared text. A lone surrogate or an invalid UTF-8 sequence becomes "?".
// Never fails; "" gives "".
std::string decode_unicode_escapes(std::string_view text);

// The bytes read as UTF-16LE, as program text. A leading byte-order mark is
// skipped, an odd final byte is ignored, a lone surrogate becomes "?".
std::string unicode_bytes_to_text(std::string_view bytes);

} // namespace vellora
