#pragma once

// The QR code of a pairing link as SVG markup that this program draws itself.

#include <optional>
#include <string_view>

#include "reactive/safe_html.hpp"

namespace tarno::ui::chat {

// `text` as a QR code at error-correction level M: a 4-module quiet zone,
// dark "#071713" on white, each module a whole number of pixels so the image
// is at least 164 pixels a side. None when the text does not fit any version.
std::optional<reactive::SafeHtml> pairing_qr_svg(std::string_view text);

}  // namespace tarno::ui::chat
