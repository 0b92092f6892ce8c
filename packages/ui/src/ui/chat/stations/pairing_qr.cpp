#include "ui/chat/stations/pairing_qr.hpp"

#include <fmt/format.h>

#include <qrcodegen.hpp>
#include <string>

namespace tarno::ui::chat {

namespace {

constexpr int kQuietZone = 4;
constexpr int kMinimumSide = 164;

}  // namespace

std::optional<reactive::SafeHtml> pairing_qr_svg(std::string_view text) {
  std::optional<qrcodegen::QrCode> code;
  try {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // Level M exactly: no raising of the level when a version has room to spare.
    code.emplace(qrcodegen::QrCode::encodeSegments(
        {qrcodegen::QrSegment::makeBytes(bytes)}, qrcodegen::QrCode::Ecc::MEDIUM,
        qrcodegen::QrCode::MIN_VERSION, qrcodegen::QrCode::MAX_VERSION, -1, false));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const int modules = code->getSize() + 2 * kQuietZone;
  const int cell = std::max(1, (kMinimumSide + modules - 1) / modules);
  const int side = cell * modules;
  std::string path;
  for (int y = 0; y < code->getSize(); ++y)
    for (int x = 0; x < code->getSize(); ++x)
      if (code->getModule(x, y))
        path += fmt::format("M{},{}h{}v{}h-{}z", (x + kQuietZone) * cell,
                            (y + kQuietZone) * cell, cell, cell, cell);
  // Only numbers and constants go into the markup; the text itself never does.
  return reactive::SafeHtml::trusted(fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{0}\" "
      "viewBox=\"0 0 {0} {0}\" shape-rendering=\"crispEdges\">"
      "<rect width=\"{0}\" height=\"{0}\" fill=\"#ffffff\"/>"
      "<path fill=\"#071713\" d=\"{1}\"/></svg>",
      side, path));
}

}  // namespace tarno::ui::chat
