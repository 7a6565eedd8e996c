#pragma once
// From USB chips to D2XX devices: the channel list and the names D2XX gives each channel.
#include <cstdint>
#include <string>
#include <vector>

namespace rizozu::ftdi {

// Channels of a chip by its USB product id (FT2232 2, FT4232 4, the rest 1).
int ChannelCount(uint16_t product_id);

struct Channel {
  std::string description;  // product string, plus " A"/" B"... on multi-channel chips
  std::string serial;       // chip serial, plus "A"/"B"... on multi-channel chips
  int chip = 0;             // index into the chip list
  int interface = 0;        // 0 for channel A
};

struct Chip {
  uint16_t product_id = 0;
  std::string product;
  std::string serial;
  bool readable = true;  // strings could be read (false: no permission)
  int bus = 0;           // where it is plugged in
  int address = 0;
};

std::vector<Channel> ChannelsOf(const std::vector<Chip>& chips);

}  // namespace rizozu::ftdi
