#pragma once
// The NVM user row: a user page file converted for the slot builder, the fuse words it carries,
// and what the panel's labels say about where the fuse words came from.
#include <string>
#include <string_view>

#include "link/TData.h"
#include "slots/SlotOptions.h"

namespace rizozu::slots {

// The converted user row the slot builder loads, in the data folder.
inline constexpr const char* kUserRowHexName = "tl_eeprom.hex";

// Where the fuse words shown came from.
enum class TFuseSource { DeviceDefaults, UserPageFile, Edited, ReadFromSlot };

TLabel Label23For(TFuseSource source);
// Label24, the red note: only a slot read with a user row names the file it was made from.
// `user_row_file_name` is the slot's 20-byte UserRowFileName field.
TLabel Label24For(TFuseSource source, bool slot_has_user_row = false,
                  std::string_view user_row_file_name = {});

// Takes the fuse words from a user page data record (characters counted from 1: data byte k is
// characters 10 + 2k and 11 + 2k). Raises EISPException1 naming the line when it is too short.
void TakeFusesFromUserRow(const std::string& line, TSlotControls& c, TData& data);

// Converts data.UserRowFile into data_folder + "tl_eeprom.hex" (user row moved to address 0) and
// takes its fuse words. Raises EISPException1 "Error opening file or bad data \r" + path.
void LoadUserRowFile(TSlotControls& c, TData& data, const std::string& data_folder);

// Button2Click after the file dialog: the chosen user page file is loaded.
void UserPageFileChosen(const std::string& path, TSlotControls& c, TData& data,
                        const std::string& data_folder);

}  // namespace rizozu::slots
