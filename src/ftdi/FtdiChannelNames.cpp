/*
 * Turns each USB chip into as many channel entries as its product id gives, in chip order. Each
 * entry points back to its chip by index and carries its interface number, starting at 0.
 */
#include "ftdi/FtdiChannelNames.h"

namespace rizozu::ftdi {

int ChannelCount(uint16_t product_id) {
  switch (product_id) {
    case 0x6010:
      return 2;
    case 0x6011:
      return 4;
    default:
      return 1;
  }
}

std::vector<Channel> ChannelsOf(const std::vector<Chip>& chips) {
  std::vector<Channel> channels;
  for (size_t c = 0; c < chips.size(); ++c) {
    const Chip& chip = chips[c];
    const int n = ChannelCount(chip.product_id);
    for (int i = 0; i < n; ++i) {
      Channel ch;
      ch.chip = static_cast<int>(c);
      ch.interface = i;
      ch.description = chip.product;
      ch.serial = chip.serial;
      if (n > 1) {
        const char letter = static_cast<char>('A' + i);
        ch.description += std::string(" ") + letter;
        // Example: chip serial "MTL" on a two-channel chip gives "MTLA" and "MTLB". An empty
        // serial stays empty, while the description still gets " A" or " B".
        if (!ch.serial.empty()) ch.serial += letter;
      }
      channels.push_back(ch);
    }
  }
  return channels;
}

}  // namespace rizozu::ftdi
